#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <utility>

namespace lanchat {

// Block lengths are 16-bit words, so a version resource is never longer than this.
inline constexpr qsizetype kVersionResourceMaxSize = 0xFFFF;
// The wType of a block whose wValueLength counts UTF-16 units, not bytes.
inline constexpr quint16 kVersionTextType = 1;

// The parts of a version number, most significant first: 1.3.8.1650 is {1, 3, 8, 1650}.
using VersionNumber = std::array<quint16, 4>;

// The strings of one language and code page, as (name, value) pairs.
struct VersionStringTable {
    quint16 Language = 0;
    quint16 CodePage = 0;
    QList<std::pair<QString, QString>> Strings;
};

// What a version resource says. Without fixed info, translations or string tables the
// resource simply has no such block.
struct VersionResource {
    bool HasFixedInfo = true;
    VersionNumber FileVersion{};
    VersionNumber ProductVersion{};
    QList<std::pair<quint16, quint16>> Translations;  // language, code page
    QList<VersionStringTable> StringTables;
};

// The VS_VERSIONINFO block of a Windows version resource, in its UTF-16 layout, as
// TFileVerInfo reads it. Empty when it would not fit the layout's 16-bit lengths.
QByteArray WriteVersionResource(const VersionResource& resource);

}  // namespace lanchat
