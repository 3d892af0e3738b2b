// AES with a 16-byte block in ECB or CBC mode and the padding of the stored
// sign-in values (1 to 16 bytes, each holding the count). The cipher itself
// is Crypto++'s; this class keeps the set-up and the status numbers callers
// test. Not thread-safe: one object per caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class CQVBlockCipher {
public:
    enum Mode { kModeEcb = 0, kModeCbc = 1, kModeCfb1 = 2 };
    enum Direction { kEncrypt = 0, kDecrypt = 1 };
    enum KeyLength { kKey128 = 0, kKey192 = 1, kKey256 = 2 };

    // Negative results of every operation.
    static constexpr int kBadMode = -1;
    static constexpr int kBadDirection = -2;
    static constexpr int kBadKeyLength = -3;
    static constexpr int kNoKey = -4;
    static constexpr int kNotInitialised = -5;
    static constexpr int kWrongDirection = -6;
    static constexpr int kBadInputLength = -11;  // also a null buffer
    static constexpr int kPaddingCountZero = -12;
    static constexpr int kPaddingCountTooLarge = -13;
    static constexpr int kPaddingBytesDiffer = -14;

    static constexpr std::size_t kBlockSize = 16;

    CQVBlockCipher();
    ~CQVBlockCipher();
    CQVBlockCipher(const CQVBlockCipher&) = delete;
    CQVBlockCipher& operator=(const CQVBlockCipher&) = delete;

    // A null vector means 16 zero bytes. 0 or a negative status. CFB1 can be
    // set up but has no padded form, so its padded calls answer kBadMode.
    int SetUp(int mode, int direction, const std::uint8_t* key, int keyLength, const std::uint8_t* iv);

    // `output` holds at least PaddedLength(length) bytes. Answers the bytes
    // written (always a positive multiple of 16) or a negative status.
    int EncryptPadded(const std::uint8_t* input, std::size_t length, std::uint8_t* output);
    // `output` holds at least `length` bytes. Answers the plain bytes left
    // after the padding is dropped (0 to length - 1) or a negative status;
    // the input is a non-empty multiple of 16 bytes.
    int DecryptPadded(const std::uint8_t* input, std::size_t length, std::uint8_t* output);

    // The cipher length of `length` plain bytes: a whole extra block when it
    // already is a multiple of 16.
    static std::size_t PaddedLength(std::size_t length) { return (length / kBlockSize + 1) * kBlockSize; }

private:
    struct State;
    std::unique_ptr<State> m_state;
};
