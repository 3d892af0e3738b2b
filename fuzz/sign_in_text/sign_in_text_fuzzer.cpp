// Stored sign-in text: any text decrypts without fault, and whatever decrypts
// encrypts and decrypts back to itself. With a first byte of 1 the rest are
// plain bytes encrypted under the machine's key first, so the conversion of
// decrypted bytes (zeros anywhere, none at all) is reached too.
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/machine_key.h"
#include "crypto/qv_block_cipher.h"
#include "crypto/qv_string_encryption.h"
#include "fuzz_text.h"
#include "win/machine.h"

namespace {

std::u16string EncryptRaw(const std::uint8_t* data, std::size_t size) {
    static const std::array<std::uint8_t, 32> key = qv::crypto::MakeMachineKey();
    CQVBlockCipher cipher;
    if (cipher.SetUp(CQVBlockCipher::kModeCbc, CQVBlockCipher::kEncrypt, key.data(), CQVBlockCipher::kKey256,
                     nullptr) != 0)
        __builtin_trap();
    std::vector<std::uint8_t> out(CQVBlockCipher::PaddedLength(size));
    const int length = cipher.EncryptPadded(data, size, out.data());
    if (length != static_cast<int>(out.size())) __builtin_trap();
    std::u16string hex;
    for (std::uint8_t byte : out) {
        hex.push_back(u"0123456789abcdef"[byte >> 4]);
        hex.push_back(u"0123456789abcdef"[byte & 0xF]);
    }
    return hex;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A machine root of its own, so the key never comes from the user's.
    static char folder[] = "/tmp/sign_in_text_fuzzer.XXXXXX";
    if (mkdtemp(folder) == nullptr) __builtin_trap();
    setenv(qv::machine::kRootVariable, folder, 1);
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool raw = size > 0 && data[0] == 1;
    const std::u16string cipherText = raw ? EncryptRaw(data + 1, size - 1) : qvfuzz::ToText(data, size);
    const CStringW plain = CQVStringEncryption::DecryptString(cipherText);
    if (plain.IsEmpty()) return 0;
    if (plain.Str().find(u'\0') != std::u16string::npos) __builtin_trap();
    const CStringW again = CQVStringEncryption::EncryptString(plain.Str());
    if (again.IsEmpty() || CQVStringEncryption::DecryptString(again.Str()).Str() != plain.Str()) __builtin_trap();
    return 0;
}
