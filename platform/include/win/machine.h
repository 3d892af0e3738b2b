// The machine root: one folder that stands for the Windows machine. It holds
// the registry database, the common application-data folder, the run folder
// (sockets, named objects, service state) and the session number. Every test
// makes its own root and points QV_MACHINE_ROOT at it.
#pragma once

#include <string>

namespace qv::machine {

// Name of the environment variable that selects the root.
inline constexpr const char* kRootVariable = "QV_MACHINE_ROOT";

// The root folder as a POSIX path without trailing slash. Read from the
// environment at every call (so a test can switch roots); the default is a
// per-user folder. The folder is created when missing. Thread-safe.
std::string RootFolder();

// Sub-folders of the root, created when missing. Thread-safe.
std::string RegistryDatabasePath();   // <root>/registry.sqlite
std::string CommonAppDataFolder();    // <root>/ProgramData
std::string RunFolder();              // <root>/run
std::string UserProfileFolder();      // <root>/Users/<user>

// The login name of the process's POSIX user ("user<uid>" when it has none):
// the Windows user name of the process, and the name of its HKEY_CURRENT_USER.
std::string CurrentUserName();

}  // namespace qv::machine
