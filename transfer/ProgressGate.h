#pragma once

// Progress worth reporting from the connection thread: a MiB at a time, not each chunk or
// each small file, so that a folder of tiny files does not flood the user's thread.

#include <QtGlobal>

namespace lanchat::transfer {

class ProgressGate {
  public:
    static constexpr quint64 kStep = 1024 * 1024;

    // Whether progress up to these bytes is to be reported now.
    bool Due(quint64 bytes) {
        if (bytes < reported_ + kStep) {
            return false;
        }
        reported_ = bytes;
        return true;
    }

  private:
    quint64 reported_ = 0;
};

}  // namespace lanchat::transfer
