// The tray's one-off command-line switches ("/enable", "/update", "/as",
// "/av", "/fw", "/full"), carried out by every instance before the
// single-instance test.
#pragma once

#include "win/types.h"

namespace qv::tray {

// What a Windows program's entry gets as its command line: the full text
// without the program name (quoted or not) and the blanks after it.
LPCWSTR SkipProgramName(LPCWSTR commandLine);

// Never fails outward; a null or empty text does nothing.
void ParseCommandLine(LPCWSTR commandLine);

}  // namespace qv::tray
