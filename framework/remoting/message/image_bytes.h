// Reading and writing the fixed fields of a message image. Every read is
// bounded by the field or count it is given, because a received image is
// outside input: a header string may fill its field without a terminating
// zero, and a payload may lack its final zero unit.
#pragma once

#include <string>

#include "remoting/message/interop_message_layout.h"
#include "win/types.h"

namespace qv::remoting {

// Little-endian 32-bit value at `offset`.
DWORD ReadImageDword(const BYTE* image, DWORD offset);
void WriteImageDword(BYTE* image, DWORD offset, DWORD value);

// Writes at most field.units - 1 units of `text` (null counts as empty), then
// zeroes the rest of the field, so no earlier longer value shows behind it.
void WriteImageString(BYTE* image, QVIM_FIELD field, LPCWSTR text);

// The UTF-16LE text of `unitCount` units at `bytes`, ending at the first zero
// unit or after the last unit, whichever comes first.
std::u16string ReadImageUnits(const BYTE* bytes, DWORD unitCount);

inline std::u16string ReadImageString(const BYTE* image, QVIM_FIELD field) {
    return ReadImageUnits(image + field.offset, field.units);
}

}  // namespace qv::remoting
