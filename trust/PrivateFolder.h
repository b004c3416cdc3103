#pragma once

// The data folder where the user's key and pins are kept, opened once without following a
// link in its place, and the files inside opened through it, so that nobody can swap in a
// link or a folder of theirs between the check and the use.

#include <QString>
#include <optional>

#include "trust/TrustFailure.h"
#include "trust/UniqueFd.h"

namespace lanchat::trust {

class PrivateFolder {
  public:
    // Makes the folder (0700) and its parents when missing. A folder of another user, or one
    // others may write into, fails: they could replace what is in it. One that others may
    // only read is left as the user made it, since the files in it are the user's alone.
    static std::optional<PrivateFolder> Open(const QString& path, TrustFailure* failure);

    enum class Found { File, Missing, Failed };
    // Opens name with flags (never following a link, nor waiting on a pipe), creating it
    // 0600 when flags hold O_CREAT. It must be a regular file of the user's that others may
    // neither read nor write; Failed says why in failure.
    Found OpenOwnFile(const QString& name, int flags, UniqueFd* file, TrustFailure* failure) const;

    int Descriptor() const { return folder_.Get(); }
    QString PathOf(const QString& name) const { return path_ + u'/' + name; }

  private:
    PrivateFolder(QString path, UniqueFd folder)
        : path_(std::move(path)), folder_(std::move(folder)) {}

    QString path_;
    UniqueFd folder_;
};

}  // namespace lanchat::trust
