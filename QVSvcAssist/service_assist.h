// One pass of the service-assist program: help page, action request or
// post-upgrade maintenance, chosen by the command line and the parent process.
#pragma once

#include <string>

#include "win/types.h"

namespace qv::svcassist {

// True when the parent's executable name (in any letter case) says a web
// browser started this program.
bool IsBrowserParent(const std::u16string& parentName);

// Runs the whole program with logging, crash handling and COM set up and torn
// down around it. Returns the program's exit code, 0 in every case.
int RunServiceAssist(LPCWSTR commandLine);

}  // namespace qv::svcassist
