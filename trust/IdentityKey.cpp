/*
 * Loads the user's identity key from its file in a private folder, or makes and saves a key when
 * the file is missing. ReadUpTo and WriteAll wrap the system calls, retrying on EINTR and
 * continuing after partial transfers. Save writes a temporary file and renames it into place
 * without replacing anything, so when two programs start together only one key lands and the other
 * program reads that key back.
 */
#include "trust/IdentityKey.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>

#include "trust/KeyFileFormat.h"
#include "trust/PrivateFolder.h"

namespace lanchat::trust {

namespace {

// Reads at most limit bytes; false with errno set when the system refuses.
bool ReadUpTo(int fd, qsizetype limit, QByteArray* bytes) {
    // Stops early at end of file and trims the buffer to what was read.
    bytes->resize(limit);
    qsizetype filled = 0;
    while (filled < limit) {
        const ssize_t got = ::read(fd, bytes->data() + filled, size_t(limit - filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    bytes->resize(filled);
    return true;
}

bool WriteAll(int fd, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t put =
            ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0) {
            return false;
        }
        written += put;
    }
    return true;
}

enum class Step { Done, Missing };

Step Load(const PrivateFolder& folder, const QString& name, IdentityOutcome* outcome) {
    UniqueFd file;
    // Failed returns Done, with the failure already filled in by OpenOwnFile.
    switch (folder.OpenOwnFile(name, O_RDONLY, &file, &outcome->failure)) {
        case PrivateFolder::Found::Missing:
            return Step::Missing;
        case PrivateFolder::Found::Failed:
            return Step::Done;
        case PrivateFolder::Found::File:
            break;
    }
    const QString path = folder.PathOf(name);
    QByteArray bytes;
    // One byte more than a key file holds tells a longer file from a key file.
    if (!ReadUpTo(file.Get(), kKeyFileSize + 1, &bytes)) {
        outcome->failure = {TrustFailureReason::Unreadable, path, errno};
        return Step::Done;
    }
    std::variant<KeyPair, TrustFailureReason> decoded = DecodeKeyFile(bytes);
    // A file the decoder rejects leaves keys unset and records its reason with no errno.
    if (const auto* reason = std::get_if<TrustFailureReason>(&decoded)) {
        outcome->failure = {*reason, path, 0};
    } else {
        outcome->keys = std::get<KeyPair>(decoded);
    }
    return Step::Done;
}

// Saves a new key under name unless a file is there by then: Missing says another program
// saved its key first.
Step Save(const PrivateFolder& folder, const QString& name, const KeyGenerator& generate,
          IdentityOutcome* outcome) {
    const QString path = folder.PathOf(name);
    const std::optional<KeyPair> keys = generate();
    if (!keys) {
        outcome->failure = {TrustFailureReason::NoKeyMade, path, 0};
        return Step::Done;
    }
    const QByteArray finalName = QFile::encodeName(name);
    // A random suffix keeps two programs saving at once from sharing one temporary file; O_EXCL
    // refuses a file that exists anyway.
    const QByteArray temporary =
        finalName + ".new-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    const int dir = folder.Descriptor();
    int error = 0;
    {
        // O_NOFOLLOW refuses a link under that name, and mode 0600 keeps the key readable by its
        // owner only.
        UniqueFd file(::openat(dir, temporary.constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.IsOpen()) {
            outcome->failure = {TrustFailureReason::NotSaved, path, errno};
            return Step::Done;
        }
        // The file is synced before the rename, so the final name never points at bytes not yet on
        // disk.
        if (!WriteAll(file.Get(), EncodeKeyFile(*keys)) || ::fsync(file.Get()) != 0) {
            error = errno;
        }
    }
    // RENAME_NOREPLACE fails with EEXIST when a key file is already there, so a key saved by
    // another program is never overwritten.
    if (error == 0 && ::renameat2(dir, temporary.constData(), dir, finalName.constData(),
                                  RENAME_NOREPLACE) == 0) {
        ::fsync(dir);
        outcome->keys = keys;
        outcome->madeNow = true;
        return Step::Done;
    }
    // A write error takes precedence; otherwise errno is the rename's.
    error = error != 0 ? error : errno;
    ::unlinkat(dir, temporary.constData(), 0);
    // The temporary file is removed either way; EEXIST hands back to the caller, which loads the
    // other program's key.
    if (error == EEXIST) {
        return Step::Missing;
    }
    outcome->failure = {TrustFailureReason::NotSaved, path, error};
    return Step::Done;
}

}  // namespace

IdentityOutcome LoadOrMakeIdentity(const QString& path, const KeyGenerator& generate) {
    IdentityOutcome outcome;
    const QFileInfo file(path);
    const std::optional<PrivateFolder> folder =
        PrivateFolder::Open(file.absolutePath(), &outcome.failure);
    if (!folder) {
        return outcome;
    }
    // Save runs only when Load found no file.
    if (Load(*folder, file.fileName(), &outcome) == Step::Done ||
        Save(*folder, file.fileName(), generate, &outcome) == Step::Done) {
        return outcome;
    }
    // Another program saved its key meanwhile: that one is the user's.
    if (Load(*folder, file.fileName(), &outcome) == Step::Missing) {
        // The other program's file is gone again, so this is reported as an unreadable key with
        // ENOENT.
        outcome.failure = {TrustFailureReason::Unreadable, path, ENOENT};
    }
    return outcome;
}

}  // namespace lanchat::trust
