#include "resources/PictureTables.h"

#include "resources/BuiltinImages.h"
#include "resources/BuiltinResource.h"
#include "resources/JpegDecoder.h"

namespace lanchat {

namespace {

bool LoadNumbered(QStringView stem, int count, std::vector<QImage>& table) {
    for (int number = 1; number <= count; ++number) {
        std::vector<QImage> images = BuiltinIconImages(PictureTables::NumberedName(stem, number));
        if (images.empty()) {
            return false;
        }
        table.push_back(images.front().convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    return true;
}

const QImage* Lookup(const std::vector<QImage>& table, qint64 number) {
    if (number < 1 || number > static_cast<qint64>(table.size())) {
        return nullptr;
    }
    return &table[static_cast<size_t>(number - 1)];
}

}  // namespace

void PictureTables::LoadPictures() {
    FreePictures();
    if (LoadNumbered(u"icon", kAvatarCount, avatarIcons_)) {
        LoadNumbered(u"face", kFaceCount, faceIcons_);
    }
}

void PictureTables::FreePictures() {
    avatarIcons_.clear();
    faceIcons_.clear();
}

const QImage* PictureTables::Avatar(qint64 number) const {
    return Lookup(avatarIcons_, number);
}

const QImage* PictureTables::Face(qint64 number) const {
    return Lookup(faceIcons_, number);
}

std::optional<QImage> PictureTables::LoadLogo(qint64 number) {
    if (number < 1 || number > kLogoCount) {
        return std::nullopt;
    }
    const std::optional<QByteArray> data = BuiltinResource(NumberedName(u"logo", number));
    return data ? DecodeJpeg(*data) : std::nullopt;
}

QString PictureTables::NumberedName(QStringView stem, qint64 number) {
    return stem.toString() + QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

}  // namespace lanchat
