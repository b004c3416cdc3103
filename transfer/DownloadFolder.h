#pragma once

// The steps that write inside the folder accepted files go into, without leaving it,
// following a link or replacing anything, and its free space.

#include <QString>
#include <QStringList>
#include <optional>

namespace lanchat::transfer {

// Makes each folder of the path under root, one element at a time; false when an element
// exists as anything but a real folder (a file, a symbolic link) or cannot be made.
bool MakeFoldersInside(const QString& root, const QStringList& elements);

// Renames the file to wanted, or to the first free numbered form of it, never replacing a
// file; the path it got, or nothing.
std::optional<QString> MoveToFreeName(const QString& from, const QString& wanted);

// Whether the folder's file system has at least this many bytes free.
bool HasFreeSpace(const QString& folder, quint64 bytes);

}  // namespace lanchat::transfer
