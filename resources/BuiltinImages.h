#pragma once

#include <QImage>
#include <QStringView>
#include <optional>
#include <vector>

namespace lanchat {

// A built-in bitmap ("bg01", "SKINCAPBAR", "BBOK"); none when missing or unreadable.
std::optional<QImage> BuiltinBitmap(QStringView name);

// The images of a built-in icon file: for each size the one with the most colours,
// smallest size first. Empty when missing or unreadable.
std::vector<QImage> BuiltinIconImages(QStringView name);

}  // namespace lanchat
