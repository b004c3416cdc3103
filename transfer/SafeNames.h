#pragma once

// The names files get on the receiver's side: names from the network made into places inside
// the receiving folder, the numbered forms that keep a finished file from replacing another,
// and the ".part" a file is written to until it is whole.

#include <QString>
#include <QStringList>
#include <optional>

namespace lanchat::transfer {

inline constexpr qsizetype kNameElementLimit = 200;  // bytes; leaves room for " (n)" and ".part"

// The path's elements, each fit to be a file name; nothing when the path is refused: empty,
// absolute, with an empty element, "." or "..", or an element over the limit in UTF-8 bytes.
// A backslash or a control character inside an element becomes '_'.
std::optional<QStringList> SafeRelativePath(const QString& networkPath);

// "name.ext" for n = 0, else "name (n).ext"; a leading dot does not start an extension.
QString NumberedName(const QString& fileName, int n);

// Where the file at this path is written until it is whole and checked: beside it.
QString PartPath(const QString& path);

}  // namespace lanchat::transfer
