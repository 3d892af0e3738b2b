// What the program does when started with no job named: finishing an upgrade
// that left new files beside the installed ones.
#pragma once

namespace qv::svcassist {

// Stops the tray, the main user interface and the service, puts the staged
// files in place, registers the service again when its program was
// replaced, starts it and starts the tray in the console user's session.
// Failures are logged and the sequence goes on, except that a service that
// is not installed ends it after the stops. S_OK, or QV_E_SERVICE_NOT_INSTALLED
// when it ended there; the program's exit code stays 0 whatever it is.
int RunPostUpgradeMaintenance();

}  // namespace qv::svcassist
