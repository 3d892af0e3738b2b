/*
 * Hashes bytes with Crypto++ and gives the digest as text; the two-pass form feeds the first
 * digest's digits, not its raw bytes, into the second hash.
 */
#include "crypto/sha256_text.h"

#include <algorithm>
#include <cctype>
#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/sha.h>

namespace qv::crypto {

std::string Sha256LowerHex(std::string_view bytes) {
    std::string digest;
    try {
        CryptoPP::SHA256 hash;
        // Passing true pumps all the input inside the constructor, so digest is complete once
        // source exists. Each filter owns and deletes the one attached to it.
        CryptoPP::StringSource source(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size(), true,
                                      new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(
                                                                         new CryptoPP::StringSink(digest))));
    } catch (...) {
        return {};
    }
    // The encoder writes upper case; stored hashes are lower case.
    std::transform(digest.begin(), digest.end(), digest.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return digest;
}

std::string TwoPassSha256(std::string_view first, std::string_view second) {
    // For "ab" and "c" this hashes "abc"; the second pass then hashes 64 digits plus "c", 65
    // characters.
    const std::string pass1 = Sha256LowerHex(std::string(first) + std::string(second));
    return Sha256LowerHex(pass1 + std::string(second));
}

}  // namespace qv::crypto
