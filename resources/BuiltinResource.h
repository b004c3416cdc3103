#pragma once

#include <QByteArray>
#include <QStringView>
#include <optional>

namespace lanchat {

// The bytes of a resource built into the program, found by its name without extension
// and without regard to letter case ("emotes1", "EMOTES1").
std::optional<QByteArray> BuiltinResource(QStringView name);

}  // namespace lanchat
