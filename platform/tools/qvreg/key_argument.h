// A key named on the command line: "HKLM\SOFTWARE\Quorvel" or with the long
// hive names ("HKEY_LOCAL_MACHINE\..."), hive names compared without case.
#pragma once

#include <string>
#include <string_view>

#include "win/registry.h"

namespace qvreg {

struct KeyArgument {
    HKEY hive = nullptr;
    std::u16string hiveName;  // long form, for messages
    std::u16string path;      // below the hive; empty for the hive itself
    std::u16string FullName() const { return path.empty() ? hiveName : hiveName + u"\\" + path; }
};

// False when the text does not start with a known hive.
bool ParseKeyArgument(std::u16string_view text, KeyArgument* key);

}  // namespace qvreg
