#pragma once

#include "resources/PictureTables.h"

namespace lanchat::testing {

// The built-in pictures, loaded once for all tests of a program. Never destroyed, so that
// nothing of them outlives the application object at exit.
inline const PictureTables& Pictures() {
    static const PictureTables* pictures = new PictureTables;
    return *pictures;
}

}  // namespace lanchat::testing
