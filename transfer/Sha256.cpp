/*
 * Wraps an OpenSSL EVP digest context. The constructor allocates the context and readies it for
 * SHA-256. Add feeds bytes in, Finish writes out the digest, and Reset readies the context for the
 * next file.
 */
#include "transfer/Sha256.h"

#include <openssl/evp.h>

namespace lanchat::transfer {

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    Q_CHECK_PTR(context_);
    Reset();
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(context_);
}

void Sha256::Reset() {
    EVP_DigestInit_ex(context_, EVP_sha256(), nullptr);
}

void Sha256::Add(QByteArrayView bytes) {
    EVP_DigestUpdate(context_, bytes.data(), static_cast<size_t>(bytes.size()));
}

QByteArray Sha256::Finish() {
    // Sized for the largest EVP digest, then cut to what was written, 32 bytes for SHA-256.
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int size = 0;
    EVP_DigestFinal_ex(context_, reinterpret_cast<unsigned char*>(digest.data()), &size);
    digest.truncate(static_cast<qsizetype>(size));
    return digest;
}

}  // namespace lanchat::transfer
