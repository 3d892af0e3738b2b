// Which conduits a message location reaches.
#pragma once

#include <string_view>

#include "win/types.h"

namespace qv::remoting {

// True when `conduit` begins with `location`, unit for unit and case-sensitive:
// "Server" reaches "Server: {session}", an empty location reaches every
// conduit, and a location longer than the name reaches nothing. Null reads as
// empty.
inline bool ConduitMatchesLocation(LPCWSTR conduit, LPCWSTR location) {
    const std::u16string_view name = conduit != nullptr ? conduit : u"";
    return name.starts_with(location != nullptr ? location : u"");
}

}  // namespace qv::remoting
