/*
 * Reads built-in images by resource name. A bitmap is loaded as one BMP. An icon file is read in
 * full through QImageReader, and for each width the image whose recorded original depth is
 * greatest is kept, so the caller gets one image per size, ordered from smallest to largest.
 */
#include "resources/BuiltinImages.h"

#include <QBuffer>
#include <QImageReader>
#include <map>

#include "resources/BuiltinResource.h"

namespace lanchat {

namespace {

// Qt's icon reader notes each image's colour depth under this key.
constexpr QStringView kOriginalDepthKey = u"_q_icoOrigDepth";

std::vector<QImage> ReadAll(QByteArray data, const char* format) {
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    std::vector<QImage> images;
    // At least one image is tried even when the reader reports no count.
    const int count = qMax(reader.imageCount(), 1);
    for (int i = 0; i < count && reader.jumpToImage(i); ++i) {
        QImage image = reader.read();
        // A single unreadable image empties the whole result rather than leaving a partial set.
        if (image.isNull()) {
            return {};
        }
        images.push_back(std::move(image));
    }
    return images;
}

}  // namespace

std::optional<QImage> BuiltinBitmap(QStringView name) {
    const std::optional<QByteArray> data = BuiltinResource(name);
    QImage image;
    if (!data || !image.loadFromData(*data, "BMP")) {
        return std::nullopt;
    }
    return image;
}

std::vector<QImage> BuiltinIconImages(QStringView name) {
    const std::optional<QByteArray> data = BuiltinResource(name);
    if (!data) {
        return {};
    }
    std::map<int, QImage> deepestBySize;
    for (QImage& image : ReadAll(*data, "ICO")) {
        const int side = image.width();
        const auto known = deepestBySize.find(side);
        // A missing depth reads as 0. On equal depth the image read first is kept.
        if (known == deepestBySize.end() ||
            image.text(kOriginalDepthKey.toString()).toInt() >
                known->second.text(kOriginalDepthKey.toString()).toInt()) {
            deepestBySize[side] = std::move(image);
        }
    }
    std::vector<QImage> images;
    // std::map iterates by ascending width, which gives the smallest-first order.
    for (auto& [side, image] : deepestBySize) {
        images.push_back(std::move(image));
    }
    return images;
}

}  // namespace lanchat
