#pragma once

// The avatars and faces, each decoded when first asked for and kept, so that the program holds
// only the few it shows (a full table is 800 KiB); logos decoded on request. One thread uses
// the tables.

#include <QImage>
#include <QString>
#include <optional>
#include <vector>

namespace lanchat {

class PictureTables {
  public:
    static constexpr int kAvatarCount = 85;
    static constexpr int kFaceCount = 96;
    static constexpr int kLogoCount = 25;

    PictureTables();

    // Numbers count from 1 and come from the network unchecked: outside the table there
    // is no picture, nor for a picture that cannot be read (only a damaged build has one).
    // The picture stays where it is for the tables' lifetime.
    const QImage* Avatar(qint64 number) const;
    const QImage* Face(qint64 number) const;

    // A logo decoded afresh on each call; the caller owns it. None for a number outside
    // 1..25 or a damaged picture.
    static std::optional<QImage> LoadLogo(qint64 number);

    // "icon" and 7 give "icon07": at least two digits.
    static QString NumberedName(QStringView stem, qint64 number);

  private:
    // A slot not yet decoded is empty; one that could not be read holds a null image.
    using Table = std::vector<std::optional<QImage>>;

    static const QImage* Lookup(Table& table, QStringView stem, qint64 number);

    mutable Table avatarIcons_;
    mutable Table faceIcons_;
};

}  // namespace lanchat
