#pragma once

// The avatars and faces, loaded once and drawn from memory; logos decoded on request.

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

    // Fills the avatars, then the faces. A picture that cannot be read ends the loading
    // there; the pictures are part of the program, so only a damaged build gets short tables.
    void LoadPictures();
    void FreePictures();

    // Numbers count from 1 and come from the network unchecked: outside the table there
    // is no picture.
    const QImage* Avatar(qint64 number) const;
    const QImage* Face(qint64 number) const;

    // A logo decoded afresh on each call; the caller owns it. None for a number outside
    // 1..25 or a damaged picture.
    static std::optional<QImage> LoadLogo(qint64 number);

    // "icon" and 7 give "icon07": at least two digits.
    static QString NumberedName(QStringView stem, qint64 number);

  private:
    std::vector<QImage> avatarIcons_;
    std::vector<QImage> faceIcons_;
};

}  // namespace lanchat
