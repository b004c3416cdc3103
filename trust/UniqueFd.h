/*
 * Owns one file descriptor, -1 when none, and closes it when destroyed; it can only be moved,
 * which leaves the source holding -1.
 */
#pragma once

// A file descriptor closed when it goes.

#include <unistd.h>

#include <utility>

namespace lanchat::trust {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        // Swapping hands the old descriptor to other, which closes it when it goes.
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~UniqueFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace lanchat::trust
