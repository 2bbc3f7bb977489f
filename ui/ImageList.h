// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// imgsAll: the main window's thirteen 16 x 16 images, shared by its tabs,
// its actions and its lists. Owned by the main window; UI thread.

#include <QIcon>

#include <vector>

namespace brelisko {

class ImageList {
public:
    ImageList();
    int Count() const { return static_cast<int>(icons_.size()); }
    // Throws std::out_of_range for an index the list does not hold.
    const QIcon& operator[](int index) const;

private:
    std::vector<QIcon> icons_;
};

} // namespace brelisko
