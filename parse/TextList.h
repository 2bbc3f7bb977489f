#pragma once

// A list of texts: page lines, and the parallel lists the parsers fill.

#include <string>
#include <vector>

namespace brelisko {

using TextList = std::vector<std::string>;

} // namespace brelisko
