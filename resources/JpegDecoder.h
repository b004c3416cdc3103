#pragma once

#include <QByteArrayView>
#include <QImage>
#include <optional>

namespace lanchat {

// Decodes a JPEG with libjpeg. Damaged or truncated data gives no picture; libjpeg's own
// handlers would end the process or quietly fill the missing rows with grey.
std::optional<QImage> DecodeJpeg(QByteArrayView data);

}  // namespace lanchat
