#pragma once

// The desktop program's words for why the sealed private lines are off: the reason, the file
// or folder, and the system's own words where the system refused.

#include <QString>

#include "trust/TrustFailure.h"

namespace lanchat {

QString TrustFailureWords(const trust::TrustFailure& failure);

}  // namespace lanchat
