// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Entity decoding of the site's pages: line-break tags, a fixed set of named
// entities and decimal character references, into plain Windows-1251 text.

#include <string>
#include <string_view>

namespace brelisko {

// At least one character, and every character an ASCII digit.
bool IsDigits(std::string_view text);

// Two steps, as the site's text has always been read:
//  1. Eleven replacements in a fixed order, each over the result of the one
//     before, letters matched in any case, inserted text never rescanned:
//     "<br>" and "<br />" to CR LF, "&nbsp;" to a plain space, then &quot;
//     &lt; &gt; &amp; &copy; &reg; &laquo; &raquo;.
//  2. While the text holds "&#": the piece is what follows the first "&#" up
//     to the next ";" (empty without one). A piece of digits replaces every
//     occurrence of that exact reference at once with its character; any
//     other piece just loses the "&#" before it.
// A reference of 128 or more gives the code page's character for that code
// point, "?" when it has none. Runs in time linear in the text's length.
std::string DecodeHtmlEntities(std::string_view text);

} // namespace brelisko
