// SPDX-License-Identifier: GPL-3.0-or-later

#include "QtText.h"

#include "Windows1251.h"

namespace brelisko {

QString FromWindows1251(const std::string& text)
{
    // Every character of the code page is one UTF-16 unit.
    QString result(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    QChar* out = result.data();
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const char32_t codePoint = byte < 0x80 ? byte : kWindows1251High[byte - 0x80];
        *out++ = QChar(codePoint != 0 || byte == 0 ? static_cast<char16_t>(codePoint) : u'\uFFFD');
    }
    return result;
}

std::string ToWindows1251(const QString& text)
{
    return Utf8ToWindows1251(text.toStdString());
}

} // namespace brelisko
