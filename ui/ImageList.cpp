// SPDX-License-Identifier: GPL-3.0-or-later

#include "ImageList.h"

#include "Pictures.h"

#include <stdexcept>
#include <string>

namespace brelisko {

// Loads one icon per picture in index order, so an index means the same here as in
// pictures::ImageListImage, and lookups outside the list throw.
ImageList::ImageList()
{
    for (int index = 0; index < pictures::kImageCount; ++index)
        icons_.emplace_back(pictures::ImageListImage(index));
}

const QIcon& ImageList::operator[](int index) const
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("Invalid image index (" + std::to_string(index) + ")");
    return icons_[static_cast<std::size_t>(index)];
}

} // namespace brelisko
