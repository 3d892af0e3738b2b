// The code pages the layer knows, each as a byte <-> unit mapping.
#pragma once

#include "win/types.h"

namespace qv::detail {

enum class CodePage { Ansi, Windows1252, Latin1, Utf8, Unknown };

CodePage ResolveCodePage(UINT codePage);

// Single-byte pages: every byte has a unit.
char16_t DecodeSingleByte(CodePage page, unsigned char byte);
// -1 when the unit has no byte in the page.
int EncodeSingleByte(CodePage page, char16_t unit);

}  // namespace qv::detail
