// The key of the stored sign-in values, bound to the machine's identity.
#pragma once

#include <array>
#include <cstdint>

namespace qv::crypto {

// The program's stored key text (31 characters and a zero) with the start
// overwritten by HKLM\SOFTWARE\Microsoft\Cryptography "MachineGuid" as 8-bit
// text, at most 32 characters, with its zero when shorter. Without a
// readable, non-empty value the stored key text is the key. Thread-safe.
std::array<std::uint8_t, 32> MakeMachineKey();

}  // namespace qv::crypto
