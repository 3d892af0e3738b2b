// Encryption of the sign-in values kept in the service's repository: AES-256
// in CBC mode under the machine's key, written as upper-case hexadecimal.
// Thread-safe.
#pragma once

#include <string_view>

#include "win/cstring.h"

class CQVStringEncryption {
public:
    // The text up to its first zero unit, as 8-bit text with its terminating
    // zero, encrypted; empty when the text has a unit without an 8-bit form.
    static CStringW EncryptString(std::u16string_view text);

    // Hexadecimal digits of either case, two per byte, a whole number of
    // 16-byte blocks. The plain text ends at its first zero byte or at the end
    // of the decrypted bytes. Empty for any text that is not such a cipher
    // text or whose padding is wrong.
    static CStringW DecryptString(std::u16string_view cipherText);
};
