/*
 * Serves the built-in avatar and face pictures from two tables filled lazily, and decodes logos
 * afresh on each call. Avatar and Face both go through Lookup. Lookup turns a 1-based number into
 * a slot, decodes the named built-in icon the first time the slot is asked for, converts it to
 * premultiplied ARGB and keeps it, so later calls return the same pointer. NumberedName builds the
 * resource name that both paths look up.
 */
#include "resources/PictureTables.h"

#include "resources/BuiltinImages.h"
#include "resources/BuiltinResource.h"
#include "resources/JpegDecoder.h"

namespace lanchat {

PictureTables::PictureTables() : avatarIcons_(kAvatarCount), faceIcons_(kFaceCount) {}

const QImage* PictureTables::Avatar(qint64 number) const {
    return Lookup(avatarIcons_, u"icon", number);
}

const QImage* PictureTables::Face(qint64 number) const {
    return Lookup(faceIcons_, u"face", number);
}

const QImage* PictureTables::Lookup(Table& table, QStringView stem, qint64 number) {
    if (number < 1 || number > static_cast<qint64>(table.size())) {
        return nullptr;
    }
    std::optional<QImage>& slot = table[static_cast<size_t>(number - 1)];
    if (!slot) {
        const std::vector<QImage> images = BuiltinIconImages(NumberedName(stem, number));
        // A missing icon stores a null image, so the slot counts as tried and is never looked up
        // again; Lookup then returns nullptr for it.
        slot = images.empty() ? QImage()
                              : images.front().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return slot->isNull() ? nullptr : &*slot;
}

std::optional<QImage> PictureTables::LoadLogo(qint64 number) {
    if (number < 1 || number > kLogoCount) {
        return std::nullopt;
    }
    const std::optional<QByteArray> data = BuiltinResource(NumberedName(u"logo", number));
    return data ? DecodeJpeg(*data) : std::nullopt;
}

QString PictureTables::NumberedName(QStringView stem, qint64 number) {
    // The width is a minimum: 7 gives "07" and 123 gives "123".
    return stem.toString() + QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

}  // namespace lanchat
