// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Synthetic pages in the site's mark-up, for benchmarks.

#include <cstddef>
#include <string>

namespace brelisko::bench {

// A search result page of about `bytes` bytes: rows of performer, title,
// duration and operate(...) lines among the page's other mark-up, with
// Cyrillic names and entities. The same size gives the same page.
std::string GenerateSearchPage(std::size_t bytes);

// About `bytes` bytes of text in which nearly every decimal reference is one
// not seen before.
std::string GenerateDistinctReferences(std::size_t bytes);

} // namespace brelisko::bench
