/*
 * Wraps one libcrypto ChaCha20-Poly1305 context, keyed once in the constructor. For each message,
 * Start sets the IV and direction and feeds the associated data, then Seal or Open runs update,
 * final and the tag step. Setup failures go through Require, while per-message failures return
 * false. A move takes or swaps the context pointer, so each context has one owner to free it.
 */
#include "crypto/ChaChaPoly.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <utility>

#include "crypto/Require.h"

namespace lanchat::crypto {

namespace {

const EVP_CIPHER* Cipher() {
    // A function-local static, so the cipher is fetched once, on first use.
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    Require(cipher != nullptr);
    return cipher;
}

// Sizes reaching here are capped at kMaxPlaintextSize (2^24), so they fit in an int.
int Length(std::size_t size) {
    return static_cast<int>(size);
}

}  // namespace

ChaChaPoly::ChaChaPoly(const SymmetricKey& key) : context_(EVP_CIPHER_CTX_new()) {
    // The key is set here, with no IV. Start later passes a null cipher and key, so this key is
    // kept.
    Require(context_ != nullptr &&
            EVP_CipherInit_ex2(context_, Cipher(), key.View().data(), nullptr, 1, nullptr) == 1);
}

ChaChaPoly::~ChaChaPoly() {
    EVP_CIPHER_CTX_free(context_);
}

ChaChaPoly::ChaChaPoly(ChaChaPoly&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)) {}

ChaChaPoly& ChaChaPoly::operator=(ChaChaPoly&& other) noexcept {
    std::swap(context_, other.context_);
    return *this;
}

bool ChaChaPoly::Start(std::uint64_t nonce, bool encrypt, Bytes ad) {
    std::array<std::uint8_t, 12> iv{};
    // Bytes 0 to 3 stay zero and bytes 4 to 11 hold the nonce, low byte first. For example, nonce
    // 0x0102 gives iv[4] = 0x02 and iv[5] = 0x01.
    for (std::size_t n = 0; n < 8; ++n) {
        iv[4 + n] = static_cast<std::uint8_t>(nonce >> (8 * n));
    }
    int written = 0;
    // The associated data goes through an update with a null output; empty data skips that call.
    return ad.size() <= kMaxPlaintextSize &&
           EVP_CipherInit_ex2(context_, nullptr, nullptr, iv.data(), encrypt ? 1 : 0, nullptr) ==
               1 &&
           (ad.empty() ||
            EVP_CipherUpdate(context_, nullptr, &written, ad.data(), Length(ad.size())) == 1);
}

bool ChaChaPoly::Seal(std::uint64_t nonce, Bytes ad, Bytes plaintext,
                      std::span<std::uint8_t> sealed) {
    if (plaintext.size() > kMaxPlaintextSize || sealed.size() != plaintext.size() + kTagSize ||
        !Start(nonce, true, ad)) {
        return false;
    }
    int written = 0;
    int finished = 0;
    // Empty plaintext skips the update. For 10 bytes of plaintext, sealed holds 26 bytes: the
    // ciphertext in 0 to 9 and the tag in 10 to 25.
    return (plaintext.empty() ||
            EVP_CipherUpdate(context_, sealed.data(), &written, plaintext.data(),
                             Length(plaintext.size())) == 1) &&
           EVP_CipherFinal_ex(context_, sealed.data() + written, &finished) == 1 &&
           EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_AEAD_GET_TAG, Length(kTagSize),
                               sealed.data() + plaintext.size()) == 1;
}

bool ChaChaPoly::Open(std::uint64_t nonce, Bytes ad, Bytes sealed,
                      std::span<std::uint8_t> plaintext) {
    if (sealed.size() < kTagSize || sealed.size() - kTagSize > kMaxPlaintextSize ||
        plaintext.size() != sealed.size() - kTagSize || !Start(nonce, false, ad)) {
        return false;
    }
    // libcrypto needs a writable tag.
    std::array<std::uint8_t, kTagSize> tag{};
    // The tag is the last kTagSize bytes of sealed.
    std::copy(sealed.end() - kTagSize, sealed.end(), tag.begin());
    int written = 0;
    int finished = 0;
    // The update decrypts only the ciphertext, without its tag. The tag must be set before
    // EVP_CipherFinal_ex, which checks it.
    const bool opened =
        (plaintext.empty() || EVP_CipherUpdate(context_, plaintext.data(), &written, sealed.data(),
                                               Length(plaintext.size())) == 1) &&
        EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_AEAD_SET_TAG, Length(kTagSize), tag.data()) == 1 &&
        EVP_CipherFinal_ex(context_, plaintext.data() + written, &finished) == 1;
    if (!opened) {
        // The stream cipher wrote its output before the tag was checked.
        Wipe(plaintext);
    }
    return opened;
}

}  // namespace lanchat::crypto
