#pragma once

#include "framework/Skin.h"

namespace lanchat::testing {

// The built-in skin, and the same program started with -NoSkin.
inline const Skin& SkinOn() {
    static const Skin skin = Skin::Load({});
    return skin;
}

inline const Skin& SkinOff() {
    static const Skin skin = Skin::Load({QStringLiteral("-NoSkin")});
    return skin;
}

}  // namespace lanchat::testing
