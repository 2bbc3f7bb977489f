// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Entity decoding written out step by step as the site's text has always
// been read: eleven replace-all passes, then the "&#" loop that replaces every
// occurrence of the first reference at once. Quadratic, and only for small
// texts: it is the yardstick the linear decoder is checked against.

#include <string>

namespace brelisko::testing {

std::string DecodeHtmlEntitiesLiterally(std::string text);

} // namespace brelisko::testing
