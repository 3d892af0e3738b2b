// SHA-256 of 8-bit text as 64 lower-case hexadecimal digits: the step the
// sign-in's credential hash is built from. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace qv::crypto {

std::string Sha256LowerHex(std::string_view bytes);

// The credential hash's two passes: SHA-256 of first + second, then of those
// 64 digits + second again.
std::string TwoPassSha256(std::string_view first, std::string_view second);

}  // namespace qv::crypto
