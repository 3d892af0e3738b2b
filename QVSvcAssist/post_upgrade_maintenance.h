// What the program does when started with no job named: finishing an upgrade.
#pragma once

namespace qv::svcassist {

// The maintenance's status; the program's exit code stays 0 whatever it is.
int RunPostUpgradeMaintenance();

}  // namespace qv::svcassist
