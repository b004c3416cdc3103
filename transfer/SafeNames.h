#pragma once

// Turning names from the network into places inside the receiving folder, and giving a
// finished file a name that replaces nothing.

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

// Makes each folder of the path under root, one element at a time; false when an element
// exists as anything but a real folder (a file, a symbolic link) or cannot be made.
bool MakeFoldersInside(const QString& root, const QStringList& elements);

// Renames the file to wanted, or to the first free numbered form of it, never replacing a
// file; the path it got, or nothing.
std::optional<QString> MoveToFreeName(const QString& from, const QString& wanted);

// Whether the folder's file system has at least this many bytes free.
bool HasFreeSpace(const QString& folder, quint64 bytes);

}  // namespace lanchat::transfer
