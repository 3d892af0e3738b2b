// What the library keeps between the installer's calls: the endpoint that
// carries progress reports, the installation's identifier and code page,
// and the logger, started once per load and stopped when the library is
// unloaded (or the process ends).
#pragma once

#include <mutex>

#include "interop_substitute.h"
#include "remoting/endpoint/com_client_endpoint.h"
#include "win/cstring.h"

namespace qv::installhelper {

inline constexpr const char16_t* kModuleName = u"QVInstallProgressHelper";

struct HelperState {
    std::mutex lock;
    CQVCOMClientEndpoint endpoint;
    CInteropSubstitute substitute{endpoint};
    CStringW installationId;
    UINT codePage = 0;
    // Between InstallStart and InstallFinish.
    bool installing = false;
    // InstallStart's own CoInitialize, undone by InstallFinish.
    bool apartmentStarted = false;
};

// Made at first use; destroyed only when the library is unloaded.
HelperState& State();

// Starts the logger for the library on the first call of this load; every
// export calls it first, so the library's stop is tied to the thread that
// made the first call (see helper_state.cpp).
void EnsureLogging();

// Called after the endpoint connects, so that the stop at unload comes
// before the objects the connection made are destroyed.
void StartedSomething();

}  // namespace qv::installhelper
