// The installer's 8-bit texts as system text. A null text counts as empty.
#pragma once

#include <string>

#include "win/types.h"

namespace qv::installhelper {

// With the calling thread's ANSI code page.
std::u16string FromThreadAnsi(LPCSTR text);

// With `codePage`: precomposed where the code page takes that flag, without
// flags where it refuses them (UTF-8 among others); with the thread's ANSI
// code page when `codePage` cannot convert the text at all.
std::u16string FromInstallerCodePage(LPCSTR text, UINT codePage);

}  // namespace qv::installhelper
