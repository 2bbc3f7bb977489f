#include "QtText.h"

#include "Windows1251.h"

namespace brelisko {

QString FromWindows1251(const std::string& text)
{
    return QString::fromStdString(Windows1251ToUtf8(text));
}

std::string ToWindows1251(const QString& text)
{
    return Utf8ToWindows1251(text.toStdString());
}

} // namespace brelisko
