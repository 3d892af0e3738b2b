/*
 * Runs AES over whole padded blocks and turns every outcome into an integer status. SetUp has to
 * succeed first: it stores mode, direction, key and vector, which the padded calls test before
 * handing their blocks to Transform. Transform builds a new Crypto++ cipher on each call, so
 * chaining starts again from the stored vector and nothing carries over between calls.
 */
#include "crypto/qv_block_cipher.h"

#include <algorithm>
#include <array>
#include <climits>
#include <crypto++/aes.h>
#include <crypto++/modes.h>
#include <vector>

struct CQVBlockCipher::State {
    // -1 means not set up; the padded calls test this before anything else.
    int mode = -1;
    int direction = -1;
    std::vector<std::uint8_t> key;
    std::array<std::uint8_t, kBlockSize> iv{};
};

namespace {

// Runs whole blocks through Crypto++ in the set-up mode; false when the
// library refused (it reports by exception, which must not leave here).
bool Transform(int mode, int direction, const std::vector<std::uint8_t>& key, const std::uint8_t* iv,
               const std::uint8_t* input, std::size_t length, std::uint8_t* output) {
    try {
        if (mode == CQVBlockCipher::kModeEcb) {
            if (direction == CQVBlockCipher::kEncrypt) {
                CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption cipher(key.data(), key.size());
                cipher.ProcessData(output, input, length);
            } else {
                CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption cipher(key.data(), key.size());
                cipher.ProcessData(output, input, length);
            }
        } else {
            // Every mode but ECB runs as CBC here, so callers must turn CFB1 away first, as both
            // padded calls do.
            if (direction == CQVBlockCipher::kEncrypt) {
                CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption cipher(key.data(), key.size(), iv);
                cipher.ProcessData(output, input, length);
            } else {
                CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption cipher(key.data(), key.size(), iv);
                cipher.ProcessData(output, input, length);
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

CQVBlockCipher::CQVBlockCipher() : m_state(std::make_unique<State>()) {}

CQVBlockCipher::~CQVBlockCipher() = default;

int CQVBlockCipher::SetUp(int mode, int direction, const std::uint8_t* key, int keyLength, const std::uint8_t* iv) {
    // Cleared before the checks, so a refused SetUp leaves the object unusable instead of running
    // on with the earlier key.
    m_state->mode = -1;
    if (mode != kModeEcb && mode != kModeCbc && mode != kModeCfb1) return kBadMode;
    if (direction != kEncrypt && direction != kDecrypt) return kBadDirection;
    if (keyLength != kKey128 && keyLength != kKey192 && keyLength != kKey256) return kBadKeyLength;
    if (key == nullptr) return kNoKey;
    // The length codes 0, 1 and 2 give 16, 24 and 32 bytes; the caller's buffer must hold that
    // many, as only null is tested.
    const std::size_t keyBytes = 16 + 8 * static_cast<std::size_t>(keyLength);
    m_state->key.assign(key, key + keyBytes);
    if (iv != nullptr) {
        std::copy(iv, iv + kBlockSize, m_state->iv.begin());
    } else {
        m_state->iv.fill(0);
    }
    m_state->mode = mode;
    m_state->direction = direction;
    return 0;
}

int CQVBlockCipher::EncryptPadded(const std::uint8_t* input, std::size_t length, std::uint8_t* output) {
    if (m_state->mode < 0) return kNotInitialised;
    if (m_state->mode == kModeCfb1) return kBadMode;
    if (m_state->direction != kEncrypt) return kWrongDirection;
    const std::size_t total = PaddedLength(length);
    // The total is returned as an int, hence the INT_MAX limit.
    if ((input == nullptr && length > 0) || output == nullptr || total > INT_MAX) return kBadInputLength;
    // Padding is built in a separate buffer, leaving the input untouched. 20 bytes grow to 32 with
    // twelve bytes of 12; 16 bytes also grow to 32, with sixteen bytes of 16.
    std::vector<std::uint8_t> plain(total);
    if (length > 0) std::copy(input, input + length, plain.begin());
    std::fill(plain.begin() + static_cast<std::ptrdiff_t>(length), plain.end(),
              static_cast<std::uint8_t>(total - length));
    if (!Transform(m_state->mode, kEncrypt, m_state->key, m_state->iv.data(), plain.data(), total, output)) {
        return kNotInitialised;
    }
    return static_cast<int>(total);
}

int CQVBlockCipher::DecryptPadded(const std::uint8_t* input, std::size_t length, std::uint8_t* output) {
    if (m_state->mode < 0) return kNotInitialised;
    if (m_state->mode == kModeCfb1) return kBadMode;
    if (m_state->direction != kDecrypt) return kWrongDirection;
    if (input == nullptr || output == nullptr || length == 0 || length % kBlockSize != 0 || length > INT_MAX) {
        return kBadInputLength;
    }
    // Decrypts straight into the caller's buffer, which therefore holds the padding too and has
    // been written even when a padding check below fails.
    if (!Transform(m_state->mode, kDecrypt, m_state->key, m_state->iv.data(), input, length, output)) {
        return kNotInitialised;
    }
    const std::uint8_t count = output[length - 1];
    if (count == 0) return kPaddingCountZero;
    if (count > kBlockSize) return kPaddingCountTooLarge;
    // With count between 1 and 16 and length at least 16, the start cannot fall below zero. 32
    // bytes ending in twelve 12s leave 20; a block of padding alone leaves 0, which is a success.
    for (std::size_t i = length - count; i < length; ++i) {
        if (output[i] != count) return kPaddingBytesDiffer;
    }
    return static_cast<int>(length - count);
}
