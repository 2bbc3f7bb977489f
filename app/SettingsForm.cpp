// SPDX-License-Identifier: GPL-3.0-or-later

#include "SettingsForm.h"

#include "WindowParts.h"

namespace brelisko {

TForm1::TForm1()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral(" Настройки"));
    setWindowFlags(Qt::Tool | Qt::MSWindowsFixedSizeDialogHint);
    setFont(WindowFont());
    setFixedSize(427, 256);
    move(471, 298);
}

} // namespace brelisko
