#include "post_upgrade_maintenance.h"

#include "logging/qv_log.h"

namespace qv::svcassist {

int RunPostUpgradeMaintenance() {
    // FIXME: stopping the programs and the service, swapping the staged files
    // and restarting is its own piece of work, not built yet; until then this
    // path changes nothing on the machine and only says so.
    QVLOG(QV_LOG_ERROR, QV_LOGCAT_GENRL, "QVSvcAssist::RunPostUpgradeMaintenance",
          u"Post-upgrade maintenance is not built yet; nothing was done.");
    return 0;
}

}  // namespace qv::svcassist
