// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The one crossing between the program's Windows-1251 texts and the Unicode
// of the widgets. Every text that goes into a control or comes out of one
// passes here.

#include <QString>

#include <string>

namespace brelisko {

QString FromWindows1251(const std::string& text);

// Characters the code page cannot hold become "?".
std::string ToWindows1251(const QString& text);

} // namespace brelisko
