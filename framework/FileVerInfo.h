#pragma once

#include <QByteArray>
#include <QString>

namespace lanchat {

// The ELF section of our executable that holds its version resource.
inline constexpr char kVersionSectionName[] = ".lanchat.version";

// The version information of an executable, in the VS_VERSIONINFO layout of Windows version
// resources: the four numbers of the file version, and the strings of the first translation as
// code page 936 bytes. It is found in the section kVersionSectionName of an ELF executable, or
// is the whole file. Whatever cannot be read stays 0 or empty; nothing is reported.
class TFileVerInfo {
  public:
    explicit TFileVerInfo(const QString& fileName);

    qint32 Major = 0;
    qint32 Minor = 0;
    qint32 Release = 0;
    qint32 Build = 0;
    QByteArray CompanyName;
    QByteArray ProductName;
    QByteArray ProductVersion;
    QByteArray FileVersion;
    QByteArray FileDescription;
    QByteArray InternalName;
    QByteArray OriginalFilename;
    QByteArray LegalCopyright;
    QByteArray LegalTrademarks;
    QByteArray Comments;
};

}  // namespace lanchat
