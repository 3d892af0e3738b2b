// Privileges of a token, and starting a program in the console user's
// session with that user's token, for the post-upgrade maintenance.
#pragma once

#include <string>

#include "win/types.h"

namespace qv::svcassist {

// Enables one privilege of `token`. E_FAIL when the name is unknown or the
// token does not hold it (the system's ERROR_NOT_ALL_ASSIGNED), else S_OK.
HRESULT EnablePrivilege(HANDLE token, const WCHAR* privilegeName);

// Starts `commandLine` (with `application` as its file when not null) in
// the active console session, with a copy of the token of an explorer.exe
// of that session (or, failing that, of any session) moved to it. Each step
// is logged; the first one that fails ends the launch, with every handle,
// token and environment opened so far released. S_OK once started,
// E_FAIL when no explorer.exe runs or a step failed.
HRESULT LaunchAppIntoDifferentSession(const WCHAR* application, std::u16string commandLine);

}  // namespace qv::svcassist
