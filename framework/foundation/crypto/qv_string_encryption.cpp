/*
 * Turns text into hexadecimal cipher text and back. Encryption goes from UTF-16 to 8-bit bytes,
 * through the padded CBC cipher and on to hex digits; decryption takes the same steps in reverse.
 * Both build the machine key anew on each call, so a stored value can be read back only while that
 * key stays the same. A failed step gives an empty string, which callers cannot tell from a
 * decrypted empty text.
 */
#include "crypto/qv_string_encryption.h"

#include <cstdint>
#include <vector>

#include "crypto/machine_key.h"
#include "crypto/qv_block_cipher.h"
#include "win/stringconv.h"

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

int HexValue(char16_t unit) {
    if (unit >= u'0' && unit <= u'9') return unit - u'0';
    if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
    if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
    return -1;
}

bool SetUpCipher(CQVBlockCipher& cipher, int direction) {
    const std::array<std::uint8_t, 32> key = qv::crypto::MakeMachineKey();
    // kKey256 makes SetUp read 32 bytes, exactly the size of the array.
    return cipher.SetUp(CQVBlockCipher::kModeCbc, direction, key.data(), CQVBlockCipher::kKey256, nullptr) == 0;
}

}  // namespace

CStringW CQVStringEncryption::EncryptString(std::u16string_view text) {
    const std::size_t zero = text.find(u'\0');
    if (zero != std::u16string_view::npos) text = text.substr(0, zero);

    // The 8-bit rule maps one unit to one byte; a unit it cannot map fails the
    // whole text rather than storing a '?' that would never decrypt back.
    std::vector<std::uint8_t> plain(text.size() + 1, 0);
    // An empty text skips the conversion but still encrypts its one zero byte, giving a single
    // block of 32 digits.
    if (!text.empty()) {
        // The conversion is offered only text.size() bytes, so the last byte of the buffer stays
        // zero as the terminator.
        const int written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(),
                                                static_cast<int>(text.size()), reinterpret_cast<LPSTR>(plain.data()),
                                                static_cast<int>(text.size()), nullptr, nullptr);
        if (written != static_cast<int>(text.size())) return CStringW();
    }

    CQVBlockCipher cipher;
    if (!SetUpCipher(cipher, CQVBlockCipher::kEncrypt)) return CStringW();
    std::vector<std::uint8_t> encrypted(CQVBlockCipher::PaddedLength(plain.size()));
    const int length = cipher.EncryptPadded(plain.data(), plain.size(), encrypted.data());
    if (length <= 0) return CStringW();

    std::u16string hex;
    hex.reserve(static_cast<std::size_t>(length) * 2);
    for (int i = 0; i < length; ++i) {
        // The high half comes first: 0x3F is written as "3F".
        hex.push_back(kHexDigits[encrypted[i] >> 4]);
        hex.push_back(kHexDigits[encrypted[i] & 0xF]);
    }
    return CStringW(std::u16string_view(hex));
}

CStringW CQVStringEncryption::DecryptString(std::u16string_view cipherText) {
    const std::size_t blockDigits = CQVBlockCipher::kBlockSize * 2;
    // A multiple of 32 digits is also even, so the pair reads below stay inside the text.
    if (cipherText.empty() || cipherText.size() % blockDigits != 0) return CStringW();

    std::vector<std::uint8_t> encrypted(cipherText.size() / 2);
    for (std::size_t i = 0; i < encrypted.size(); ++i) {
        const int high = HexValue(cipherText[2 * i]);
        const int low = HexValue(cipherText[2 * i + 1]);
        if (high < 0 || low < 0) return CStringW();
        encrypted[i] = static_cast<std::uint8_t>(high << 4 | low);
    }

    CQVBlockCipher cipher;
    if (!SetUpCipher(cipher, CQVBlockCipher::kDecrypt)) return CStringW();
    std::vector<std::uint8_t> plain(encrypted.size());
    const int length = cipher.DecryptPadded(encrypted.data(), encrypted.size(), plain.data());
    // A length of 0 means the block held only padding; EncryptString never produces that, since it
    // encrypts at least the terminator.
    if (length <= 0) return CStringW();

    // Only the decrypted bytes count; the terminator stored with the text
    // ends it, and a text without one ends with the bytes.
    std::size_t end = 0;
    while (end < static_cast<std::size_t>(length) && plain[end] != 0) ++end;
    if (end == 0) return CStringW();
    std::u16string wide(end, u'\0');
    const int converted = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(plain.data()),
                                              static_cast<int>(end), wide.data(), static_cast<int>(end));
    // One byte must give one unit; a multi-byte character would give fewer and is refused.
    if (converted != static_cast<int>(end)) return CStringW();
    return CStringW(std::u16string_view(wide));
}
