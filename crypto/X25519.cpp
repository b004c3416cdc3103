/*
 * Wraps raw 32-byte X25519 keys in libcrypto EVP_PKEY objects built for each call, freed by
 * unique_ptr deleters before the function returns. GenerateKeyPair draws the private key from
 * libcrypto's private random generator and derives the public half from it. Dh builds its own key
 * from both halves and the peer's key from its public bytes. It refuses any derivation error and
 * any all-zero secret.
 */
#include "crypto/X25519.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <memory>

#include "crypto/Require.h"

namespace lanchat::crypto {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree>;

// This returns null when libcrypto refuses the key; PublicKeyOf turns that into an abort through
// Require.
Pkey PrivatePkey(const PrivateKey& privateKey) {
    return Pkey(EVP_PKEY_new_raw_private_key_ex(nullptr, "X25519", nullptr,
                                                privateKey.View().data(), kX25519KeySize));
}

// Both halves given: libcrypto then takes the public one as it is.
Pkey KeyPairPkey(const KeyPair& pair) {
    const PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "X25519", nullptr));
    Require(context != nullptr && EVP_PKEY_fromdata_init(context.get()) == 1);
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PRIV_KEY,
                                          const_cast<std::uint8_t*>(pair.privateKey.View().data()),
                                          kX25519KeySize),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY,
                                          const_cast<std::uint8_t*>(pair.publicKey.data()),
                                          kX25519KeySize),
        OSSL_PARAM_construct_end()};
    // fromdata allocates the key into this pointer, which is handed straight to a Pkey so that it
    // gets freed.
    EVP_PKEY* key = nullptr;
    Require(EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEYPAIR,
                              const_cast<OSSL_PARAM*>(params)) == 1);
    return Pkey(key);
}

}  // namespace

KeyPair GenerateKeyPair() {
    PrivateKey privateKey;
    // X25519 clamps the private scalar itself, so any 32 random bytes make a usable private key.
    Require(RAND_priv_bytes(privateKey.Bytes().data(), kX25519KeySize) == 1);
    return KeyPairFrom(privateKey);
}

PublicKey PublicKeyOf(const PrivateKey& privateKey) {
    const Pkey key = PrivatePkey(privateKey);
    Require(key != nullptr);
    PublicKey publicKey{};
    std::size_t size = publicKey.size();
    Require(EVP_PKEY_get_raw_public_key(key.get(), publicKey.data(), &size) == 1 &&
            size == publicKey.size());
    return publicKey;
}

KeyPair KeyPairFrom(const PrivateKey& privateKey) {
    return KeyPair{privateKey, PublicKeyOf(privateKey)};
}

std::optional<SharedSecret> Dh(const KeyPair& pair, const PublicKey& peer) {
    const Pkey own = KeyPairPkey(pair);
    const Pkey theirs(
        EVP_PKEY_new_raw_public_key_ex(nullptr, "X25519", nullptr, peer.data(), peer.size()));
    // A failure to build a key object is treated as running out of memory and aborts; only the
    // derivation itself may return nothing.
    Require(own != nullptr && theirs != nullptr);
    const PkeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
    Require(context != nullptr);
    SharedSecret shared;
    std::size_t size = kX25519KeySize;
    // A peer key that the library refuses, or an output of the wrong size, returns nothing rather
    // than aborting, so such a key only fails the handshake that carried it.
    if (EVP_PKEY_derive_init(context.get()) != 1 ||
        EVP_PKEY_derive_set_peer_ex(context.get(), theirs.get(), 0) != 1 ||
        EVP_PKEY_derive(context.get(), shared.Bytes().data(), &size) != 1 ||
        size != kX25519KeySize) {
        return std::nullopt;
    }
    // libcrypto already refuses an all-zero result; the check stays here so that the rule does
    // not hang on one library version's habit.
    static constexpr std::array<std::uint8_t, kX25519KeySize> kZero{};
    // CRYPTO_memcmp takes the same time whatever the bytes are, so the check does not reveal how
    // many leading bytes of the secret match.
    if (CRYPTO_memcmp(shared.View().data(), kZero.data(), kX25519KeySize) == 0) {
        return std::nullopt;
    }
    return shared;
}

}  // namespace lanchat::crypto
