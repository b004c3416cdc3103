#include "crypto/Hashes.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>

#include "crypto/Require.h"

namespace lanchat::crypto {

namespace {

// Fetched once: a fetch per call costs more than hashing the few bytes a handshake hashes.
const EVP_MD* Sha256Method() {
    static EVP_MD* const method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    Require(method != nullptr);
    return method;
}

EVP_MAC* HmacMethod() {
    static EVP_MAC* const method = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    Require(method != nullptr);
    return method;
}

struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct MacContextFree {
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};

using MacContext = std::unique_ptr<EVP_MAC_CTX, MacContextFree>;

// An HMAC context told its digest once; each MAC works on a copy, freed (and so wiped) when
// done, so no keyed state stays behind, and no thread keeps libcrypto objects of its own.
MacContext KeylessHmac() {
    static const MacContext prototype = [] {
        MacContext made(EVP_MAC_CTX_new(HmacMethod()));
        Require(made != nullptr);
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_end()};
        Require(EVP_MAC_CTX_set_params(made.get(), params) == 1);
        return made;
    }();
    MacContext copy(EVP_MAC_CTX_dup(prototype.get()));
    Require(copy != nullptr);
    return copy;
}

template <std::size_t N>
std::array<SecretBytes<kSha256Size>, N> Hkdf(Bytes chainingKey, Bytes inputKeyMaterial) {
    const SecretBytes<kSha256Size> tempKey = HmacSha256(chainingKey, {inputKeyMaterial});
    std::array<SecretBytes<kSha256Size>, N> outputs;
    for (std::size_t n = 0; n < N; ++n) {
        const std::uint8_t counter[] = {static_cast<std::uint8_t>(n + 1)};
        outputs[n] = n == 0 ? HmacSha256(tempKey.View(), {counter})
                            : HmacSha256(tempKey.View(), {outputs[n - 1].View(), counter});
    }
    return outputs;
}

}  // namespace

Digest Sha256(std::initializer_list<Bytes> parts) {
    const std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    Require(context != nullptr && EVP_DigestInit_ex2(context.get(), Sha256Method(), nullptr) == 1);
    for (const Bytes part : parts) {
        Require(EVP_DigestUpdate(context.get(), part.data(), part.size()) == 1);
    }
    Digest digest{};
    unsigned int size = 0;
    Require(EVP_DigestFinal_ex(context.get(), digest.data(), &size) == 1 && size == digest.size());
    return digest;
}

SecretBytes<kSha256Size> HmacSha256(Bytes key, std::initializer_list<Bytes> parts) {
    const MacContext context = KeylessHmac();
    // A null key would tell libcrypto to keep the previous one; an empty key is a real key.
    static constexpr std::uint8_t kNoByte = 0;
    const std::uint8_t* const keyData = key.empty() ? &kNoByte : key.data();
    Require(EVP_MAC_init(context.get(), keyData, key.size(), nullptr) == 1);
    for (const Bytes part : parts) {
        Require(EVP_MAC_update(context.get(), part.data(), part.size()) == 1);
    }
    SecretBytes<kSha256Size> mac;
    std::size_t size = 0;
    Require(EVP_MAC_final(context.get(), mac.Bytes().data(), &size, kSha256Size) == 1 &&
            size == kSha256Size);
    return mac;
}

std::array<SecretBytes<kSha256Size>, 2> Hkdf2(Bytes chainingKey, Bytes inputKeyMaterial) {
    return Hkdf<2>(chainingKey, inputKeyMaterial);
}

std::array<SecretBytes<kSha256Size>, 3> Hkdf3(Bytes chainingKey, Bytes inputKeyMaterial) {
    return Hkdf<3>(chainingKey, inputKeyMaterial);
}

}  // namespace lanchat::crypto
