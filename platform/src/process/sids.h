// The SID of the machine's one user, in its Windows byte layout.
#pragma once

#include <vector>

#include "win/types.h"

namespace qv::process {

std::vector<BYTE> CurrentUserSid();

}  // namespace qv::process
