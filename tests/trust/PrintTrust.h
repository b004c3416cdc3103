/*
 * Gives googletest its printers for the trust types. Googletest finds each PrintTo by
 * argument-dependent lookup, which is why they sit in lanchat::trust. Enums print as their
 * underlying numbers. A pin prints as one brace-delimited line with its key, last sighting and
 * times.
 */
#pragma once

// Trust values in test messages: a failure's reason by its number (see trust/TrustFailure.h),
// keys and names as hex and text.

#include <ostream>

#include "trust/PinBook.h"

namespace lanchat::trust {

inline void PrintTo(TrustFailureReason reason, std::ostream* out) {
    *out << "reason " << static_cast<int>(reason);
}

inline void PrintTo(Meeting meeting, std::ostream* out) {
    *out << "meeting " << static_cast<int>(meeting);
}

inline void PrintTo(const TrustFailure& failure, std::ostream* out) {
    *out << "{reason " << static_cast<int>(failure.reason) << ", \"" << failure.path.toStdString()
         << "\", errno " << failure.error << "}";
}

// Copies the key's bytes into a QByteArray so that toHex can render them as two lowercase digits
// per byte, in key order.
inline std::string Hex(const Key& key) {
    return QByteArray(reinterpret_cast<const char*>(key.data()), static_cast<qsizetype>(key.size()))
        .toHex()
        .toStdString();
}

inline void PrintTo(const Pin& pin, std::ostream* out) {
    *out << "{key " << Hex(pin.key) << ", " << pin.last.nickname.toStdString() << '/'
         << pin.last.machineId.toStdString() << '@' << pin.last.address.toStdString()
         << ", first seen " << pin.firstSeen.toString(Qt::ISODateWithMs).toStdString()
         << (pin.checked ? ", checked" : ", not checked");
    // The change time is printed only when changedTo holds a key, so an unchanged pin prints
    // nothing after its checked state.
    if (pin.changedTo) {
        *out << ", changed to " << Hex(*pin.changedTo) << " at "
             << pin.changedAt.toString(Qt::ISODateWithMs).toStdString();
    }
    *out << '}';
}

}  // namespace lanchat::trust
