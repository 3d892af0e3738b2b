#include "logging/qv_log.h"
#include "utilities/qv_utilities.h"

HRESULT CQVUtilities::GetParentProcessName(std::u16string& name) {
    name.clear();
    // FIXME: walks a process snapshot once the platform's tool-help calls land.
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_GENRL, "CQVUtilities::GetParentProcessName", u"Parent is %s", name.c_str());
    return S_OK;
}
