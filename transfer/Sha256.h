#pragma once

// SHA-256 of a stream of bytes, through libcrypto, which uses the processor's SHA
// instructions: several times the speed of Qt's own, and both ends of a transfer hash
// every byte.

#include <QByteArray>
#include <QByteArrayView>

using EVP_MD_CTX = struct evp_md_ctx_st;

namespace lanchat::transfer {

class Sha256 {
  public:
    // The most one turn of an event loop hashes of bytes already on disk: a few milliseconds'
    // work, so that the sockets on that thread are not kept waiting.
    static constexpr quint64 kBytesPerTurn = 2 * 1024 * 1024;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Starts over, for the next file.
    void Reset();
    void Add(QByteArrayView bytes);
    // The 32-byte digest of what was added since the last reset; Reset before adding more.
    QByteArray Finish();

  private:
    EVP_MD_CTX* context_;
};

}  // namespace lanchat::transfer
