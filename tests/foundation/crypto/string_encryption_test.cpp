// Encryption of stored sign-in values: the known answers under a given
// machine identity, round trips of every length, and refusal of every cipher
// text that is not one.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "crypto/machine_key.h"
#include "crypto/qv_block_cipher.h"
#include "crypto/qv_string_encryption.h"
#include "temp_machine_root.h"
#include "win/registry.h"

namespace {

constexpr char16_t kMachineGuid[] = u"01234567-89ab-cdef-0123-456789abcdef";

class StringEncryptionTest : public ::testing::Test {
protected:
    void SetMachineGuid(std::u16string_view guid) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Cryptography", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::u16string text(guid);
        ASSERT_EQ(RegSetValueExW(key, u"MachineGuid", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // A cipher text of chosen plain bytes under the machine's key.
    static std::u16string EncryptRaw(const std::vector<std::uint8_t>& plain) {
        const std::array<std::uint8_t, 32> key = qv::crypto::MakeMachineKey();
        CQVBlockCipher cipher;
        cipher.SetUp(CQVBlockCipher::kModeCbc, CQVBlockCipher::kEncrypt, key.data(), CQVBlockCipher::kKey256,
                     nullptr);
        std::vector<std::uint8_t> out(CQVBlockCipher::PaddedLength(plain.size()));
        const int length = cipher.EncryptPadded(plain.data(), plain.size(), out.data());
        std::u16string hex;
        for (int i = 0; i < length; ++i) {
            hex.push_back(u"0123456789ABCDEF"[out[i] >> 4]);
            hex.push_back(u"0123456789ABCDEF"[out[i] & 0xF]);
        }
        return hex;
    }

    qv::test::TempMachineRoot root_;
};

TEST_F(StringEncryptionTest, KnownAnswersUnderAMachineGuid) {
    SetMachineGuid(kMachineGuid);
    EXPECT_EQ(CQVStringEncryption::EncryptString(u"abc").Str(), u"BBCA0A7A086A12334C4731FC6D735B93");
    EXPECT_EQ(CQVStringEncryption::EncryptString(u"").Str(), u"ACB70A63D033CDA63F1548FB73D78D31");
    EXPECT_EQ(CQVStringEncryption::DecryptString(u"BBCA0A7A086A12334C4731FC6D735B93").Str(), u"abc");
    EXPECT_EQ(CQVStringEncryption::DecryptString(u"bbca0a7a086a12334c4731fc6d735b93").Str(), u"abc");
    // Fifteen characters and their zero fill one block, so padding adds one.
    EXPECT_EQ(CQVStringEncryption::EncryptString(u"fifteen chars!!").GetLength(), 64);
}

TEST_F(StringEncryptionTest, RoundTripsRandomTextsOfEveryLength) {
    SetMachineGuid(kMachineGuid);
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> unit(1, 0xFF);
    for (std::size_t length = 0; length <= 300; ++length) {
        std::u16string text(length, u'\0');
        for (char16_t& c : text) c = static_cast<char16_t>(unit(random));
        const CStringW encrypted = CQVStringEncryption::EncryptString(text);
        ASSERT_EQ(static_cast<std::size_t>(encrypted.GetLength()), ((length + 1) / 16 + 1) * 32) << "length " << length;
        ASSERT_EQ(encrypted.Str().find_first_not_of(u"0123456789ABCDEF"), std::u16string::npos);
        ASSERT_EQ(CQVStringEncryption::DecryptString(encrypted.Str()).Str(), text) << "length " << length;
    }
}

TEST_F(StringEncryptionTest, TextsThatAreNoCipherTextDecryptToEmpty) {
    SetMachineGuid(kMachineGuid);
    const std::u16string good = u"BBCA0A7A086A12334C4731FC6D735B93";
    const struct {
        const char* name;
        std::u16string input;
    } cases[] = {
        {"empty", u""},
        {"one digit", u"B"},
        {"odd length", good.substr(0, 31)},
        {"not a whole block", good + u"00"},
        {"not hexadecimal", u"BBCA0A7A086A12334C4731FC6D735B9G"},
        {"zero unit inside", std::u16string(u"BBCA0A7A086A1233") + u'\0' + u"C4731FC6D735B93"},
        {"bad padding", u"00000000000000000000000000000000"},
        {"wide unit", std::u16string(31, u'0') + u"\u0660"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(CQVStringEncryption::DecryptString(c.input).IsEmpty()) << c.name;
    }
}

TEST_F(StringEncryptionTest, OnlyTheDecryptedBytesAreConverted) {
    SetMachineGuid(kMachineGuid);
    // No terminating zero: the text ends with the decrypted bytes.
    EXPECT_EQ(CQVStringEncryption::DecryptString(EncryptRaw({'x', 'y', 'z'})).Str(), u"xyz");
    // Sixteen bytes without a zero: a whole padding block follows them.
    EXPECT_EQ(CQVStringEncryption::DecryptString(EncryptRaw(std::vector<std::uint8_t>(16, 'q'))).Str(),
              std::u16string(16, u'q'));
    // A zero inside ends the text there.
    EXPECT_EQ(CQVStringEncryption::DecryptString(EncryptRaw({'a', 0, 'b', 0})).Str(), u"a");
}

TEST_F(StringEncryptionTest, TextWithoutAnEightBitFormIsNotEncrypted) {
    SetMachineGuid(kMachineGuid);
    EXPECT_TRUE(CQVStringEncryption::EncryptString(u"caf\u00e9").GetLength() > 0);
    EXPECT_TRUE(CQVStringEncryption::EncryptString(u"\u043f\u0430\u0440\u043e\u043b\u044c").IsEmpty());
    // A text ends at its first zero unit, as it would as a C string.
    EXPECT_EQ(CQVStringEncryption::EncryptString(std::u16string(u"abc\0def", 7)).Str(),
              u"BBCA0A7A086A12334C4731FC6D735B93");
}

TEST_F(StringEncryptionTest, ValuesAreBoundToTheMachine) {
    // Without a MachineGuid the stored key text is the key.
    const CStringW withoutGuid = CQVStringEncryption::EncryptString(u"secret");
    ASSERT_FALSE(withoutGuid.IsEmpty());
    EXPECT_EQ(CQVStringEncryption::DecryptString(withoutGuid.Str()).Str(), u"secret");

    SetMachineGuid(kMachineGuid);
    const CStringW withGuid = CQVStringEncryption::EncryptString(u"secret");
    EXPECT_NE(withGuid.Str(), withoutGuid.Str());
    EXPECT_NE(CQVStringEncryption::DecryptString(withoutGuid.Str()).Str(), u"secret");

    // Only the first 32 characters of the identity make the key.
    SetMachineGuid(std::u16string(kMachineGuid).substr(0, 32) + u"-other");
    EXPECT_EQ(CQVStringEncryption::DecryptString(withGuid.Str()).Str(), u"secret");
    // A short identity keeps its zero, so it differs from the stored key text.
    SetMachineGuid(u"short");
    EXPECT_NE(CQVStringEncryption::EncryptString(u"secret").Str(), withoutGuid.Str());
}

}  // namespace
