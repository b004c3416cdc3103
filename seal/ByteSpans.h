#pragma once

// The same bytes seen as Qt's byte views and as the crypto layer's spans, without copying.

#include <QByteArrayView>
#include <cstdint>
#include <span>

namespace lanchat::seal {

inline std::span<const std::uint8_t> AsBytes(QByteArrayView bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()),
            static_cast<std::size_t>(bytes.size())};
}

inline QByteArrayView AsView(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

}  // namespace lanchat::seal
