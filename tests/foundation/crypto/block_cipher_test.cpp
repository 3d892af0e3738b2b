// The block cipher object: its set-up checks, its padding and the FIPS 197
// example vector, so a wrong key length or mode cannot pass unnoticed.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "crypto/qv_block_cipher.h"

namespace {

using Cipher = CQVBlockCipher;

// The tests set a cipher object up and then encrypt or decrypt with it, reading one int result
// that is either a byte count or the status of a refusal; SetUp answers 0 for success. They share
// this key of bytes 00 to 1f, which the standard's example vector depends on, so changing it
// breaks that test. Expected lengths follow from the padding, which adds a whole block when the
// input already fills its last one.
const std::array<std::uint8_t, 32> kKey = [] {
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
    return key;
}();

TEST(BlockCipherTest, SetUpRefusesBadArgumentsWithTheirStatus) {
    // Each refused case spoils one argument only, so the status must name that argument. The plain
    // numbers pin the accepted values: modes 0 to 2, directions 0 and 1, key lengths 0 to 2.
    const struct {
        int mode, direction, keyLength;
        const std::uint8_t* key;
        int expected;
    } cases[] = {
        {3, 0, 2, kKey.data(), Cipher::kBadMode},     {-1, 0, 2, kKey.data(), Cipher::kBadMode},
        {1, 2, 2, kKey.data(), Cipher::kBadDirection}, {1, 0, 3, kKey.data(), Cipher::kBadKeyLength},
        {1, 0, 2, nullptr, Cipher::kNoKey},            {0, 1, 0, kKey.data(), 0},
        {1, 0, 1, kKey.data(), 0},                     {2, 0, 2, kKey.data(), 0},
    };
    for (const auto& c : cases) {
        Cipher cipher;
        EXPECT_EQ(cipher.SetUp(c.mode, c.direction, c.key, c.keyLength, nullptr), c.expected)
            << "mode " << c.mode << " direction " << c.direction << " key length " << c.keyLength;
    }
}

TEST(BlockCipherTest, CallsOutOfOrderAnswerTheirStatus) {
    std::uint8_t in[16] = {}, out[32] = {};
    Cipher cipher;
    EXPECT_EQ(cipher.EncryptPadded(in, 16, out), Cipher::kNotInitialised);
    EXPECT_EQ(cipher.DecryptPadded(in, 16, out), Cipher::kNotInitialised);
    ASSERT_EQ(cipher.SetUp(Cipher::kModeCbc, Cipher::kEncrypt, kKey.data(), Cipher::kKey256, nullptr), 0);
    EXPECT_EQ(cipher.DecryptPadded(in, 16, out), Cipher::kWrongDirection);
    // Setting the same object up again replaces its mode. SetUp accepts this mode, and the refusal
    // comes only from EncryptPadded.
    ASSERT_EQ(cipher.SetUp(Cipher::kModeCfb1, Cipher::kEncrypt, kKey.data(), Cipher::kKey256, nullptr), 0);
    EXPECT_EQ(cipher.EncryptPadded(in, 16, out), Cipher::kBadMode);
    // A failed set-up leaves nothing usable behind.
    EXPECT_EQ(cipher.SetUp(Cipher::kModeCbc, 7, kKey.data(), Cipher::kKey256, nullptr), Cipher::kBadDirection);
    // Had the earlier set-up survived, the answer would be kBadMode as above, so this status shows
    // that it was cleared.
    EXPECT_EQ(cipher.EncryptPadded(in, 16, out), Cipher::kNotInitialised);
}

TEST(BlockCipherTest, EcbMatchesTheStandardsExampleVector) {
    // FIPS 197 appendix C.3: AES-256 of 00112233...ff under key 00..1f.
    const std::uint8_t plain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                    0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    const std::uint8_t expected[16] = {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf,
                                       0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89};
    Cipher cipher;
    ASSERT_EQ(cipher.SetUp(Cipher::kModeEcb, Cipher::kEncrypt, kKey.data(), Cipher::kKey256, nullptr), 0);
    std::uint8_t out[32] = {};
    // 16 bytes fill one block, so the padding adds a second and the result is 32. ECB encrypts
    // each block by itself, so the first 16 bytes can be compared with the standard's vector
    // alone.
    ASSERT_EQ(cipher.EncryptPadded(plain, 16, out), 32);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 16), std::vector<std::uint8_t>(expected, expected + 16));
}

TEST(BlockCipherTest, PaddingAddsOneToSixteenBytesAndDecryptionChecksThem) {
    // Lengths on both sides of the block edges: 15 gives 16 bytes with one of padding, 16 gives 32
    // with sixteen, and 0 still gives a full block.
    for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u}) {
        std::vector<std::uint8_t> plain(length, 0x5A);
        std::vector<std::uint8_t> encrypted(Cipher::PaddedLength(length));
        Cipher encryptor;
        ASSERT_EQ(encryptor.SetUp(Cipher::kModeCbc, Cipher::kEncrypt, kKey.data(), Cipher::kKey256, nullptr), 0);
        ASSERT_EQ(encryptor.EncryptPadded(plain.data(), length, encrypted.data()),
                  static_cast<int>((length / 16 + 1) * 16));
        Cipher decryptor;
        ASSERT_EQ(decryptor.SetUp(Cipher::kModeCbc, Cipher::kDecrypt, kKey.data(), Cipher::kKey256, nullptr), 0);
        // Sized for the padded length, since decryption gets whole blocks; it is cut to the plain
        // length only after the returned count is checked.
        std::vector<std::uint8_t> decrypted(encrypted.size());
        ASSERT_EQ(decryptor.DecryptPadded(encrypted.data(), encrypted.size(), decrypted.data()),
                  static_cast<int>(length));
        decrypted.resize(length);
        EXPECT_EQ(decrypted, plain) << "length " << length;
    }
}

TEST(BlockCipherTest, DecryptionRefusesBadLengthsAndBadPadding) {
    // Blocks whose last plain byte is chosen: encrypt them raw with ECB so
    // the padding check sees exactly that byte.
    auto encryptRaw = [](std::array<std::uint8_t, 16> block) {
        Cipher cipher;
        cipher.SetUp(Cipher::kModeEcb, Cipher::kEncrypt, kKey.data(), Cipher::kKey256, nullptr);
        std::uint8_t out[32] = {};
        cipher.EncryptPadded(block.data(), 16, out);
        // EncryptPadded adds a padding block of its own. Dropping it leaves the chosen block last,
        // where decryption looks for the padding count.
        return std::vector<std::uint8_t>(out, out + 16);
    };
    std::array<std::uint8_t, 16> zeroCount{}, tooLarge{}, differing{};
    tooLarge[15] = 17;
    differing.fill(3);
    // The last byte says 3, so bytes 13, 14 and 15 must all be 3. Byte 13 is the farthest of them,
    // so a check that stops early would miss it.
    differing[13] = 4;
    const struct {
        const char* name;
        std::vector<std::uint8_t> input;
        int expected;
    } cases[] = {
        {"empty", {}, Cipher::kBadInputLength},
        {"not a whole block", std::vector<std::uint8_t>(17), Cipher::kBadInputLength},
        {"count zero", encryptRaw(zeroCount), Cipher::kPaddingCountZero},
        {"count above 16", encryptRaw(tooLarge), Cipher::kPaddingCountTooLarge},
        {"padding bytes differ", encryptRaw(differing), Cipher::kPaddingBytesDiffer},
    };
    for (const auto& c : cases) {
        Cipher cipher;
        ASSERT_EQ(cipher.SetUp(Cipher::kModeEcb, Cipher::kDecrypt, kKey.data(), Cipher::kKey256, nullptr), 0);
        std::vector<std::uint8_t> out(c.input.size() + 1);
        const std::uint8_t dummy = 0;
        // An empty vector may give a null pointer; the dummy byte makes sure that the zero length
        // alone is what gets refused.
        EXPECT_EQ(cipher.DecryptPadded(c.input.empty() ? &dummy : c.input.data(), c.input.size(), out.data()),
                  c.expected)
            << c.name;
    }
}

}  // namespace
