// The browser toolbar's hash library: when "LPBar.dll" is installed, its
// export "GetUserHash" hashes sign-in credentials in place of the built-in
// hash. The libraries are looked for in "..\products\TARN\" and then in the
// current folder, and loaded only by their full paths there, never by a bare
// name that the loader would search for.
#pragma once

#include "win/cstring.h"

namespace qvtray {

inline constexpr int kToolbarTextUnits = 260;

// Both libraries exist in one of the two folders.
bool IsToolbarInstalled();

// The toolbar's hash of the credentials; false (built-in hash to be used)
// when the library is missing, lacks the export, fails, or a text would not
// fit its 260-unit buffers.
bool ToolbarHash(const CStringW& userName, const CStringW& password, CStringW& hash);

}  // namespace qvtray
