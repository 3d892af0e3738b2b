/*
 * Turns the service's state callbacks into flags that RunUninstall waits on and reads. The first
 * callback only raises the subscribed flag; later ones are sorted by state code into started,
 * finished, failed or ignored. Once finished is raised, the failed and reboot flags tell the
 * outcome.
 */
#include "install_receiver.h"

#include "logging/qv_log.h"

namespace {

constexpr const char* kStateSource = "CInstallReceiver::OnInstallationStateChange";

// Codes that end the uninstall as a failure, beside 12 and 13, which end it well. Those not listed
// count as non-terminal: 14 ends the wait, while 16 is only logged and the wait goes on.
bool IsOtherTerminalState(INT state) {
    switch (state) {
        case 14:
        case 15:
        case 17:
        case 23:
        case 24:
            return true;
        default:
            return false;
    }
}

}  // namespace

HRESULT CInstallReceiver::OnInstallationStateChange(INT* state, CQVSerializableList<qvidl_framework_updates::QVInstallationEvent>*,
                                                    LONGLONG*, INT*) {
    // Holds whatever the state is: a 12 arriving first does not finish anything, only a later one
    // does.
    if (!Subscribed()) {
        Set(m_subscribed, 1);
        return S_OK;
    }
    // A missing state counts as 0, which matches no branch but the last and is only logged.
    const INT code = state != nullptr ? *state : 0;
    if (code == kUninstalling) {
        Set(m_uninstallStarted, 1);
    } else if (code == kUninstalled) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_INSTL, kStateSource, u"Is Uninstalled with no error");
        Set(m_finished, 1);
        Set(m_rebootNeeded, 0);
    } else if (code == kUninstalledRestartNeeded) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_INSTL, kStateSource, u"Is uninstalled, needs a reboot");
        Set(m_rebootNeeded, 1);
        Set(m_finished, 1);
    } else if (IsOtherTerminalState(code)) {
        // The started flag chooses the log text only; both cases fail alike.
        if (UninstallStarted()) {
            QVLOG(QV_LOG_ERROR, QV_LOGCAT_INSTL, kStateSource,
                  u"Got a terminal installation state that is NOT IS_UNINSTALLING or IS_UNINSTALLEDNEEDSREBOOT after I "
                  u"know I have started the uninstall (I already previously received a IS_UNINSTALLING) [%d].  "
                  u"Aborting with an error.",
                  code);
        } else {
            QVLOG(QV_LOG_ERROR, QV_LOGCAT_INSTL, kStateSource,
                  u"Got a terminal installation state that is NOT IS_UNINSTALLING or IS_UNINSTALLEDNEEDSREBOOT, but I "
                  u"have not yet received a IS_UNINSTALLING [%d].  Aborting with an error.",
                  code);
        }
        // Stored before the finished flag, so a reader that sees finished also sees the failure.
        Set(m_failed, 1);
        Set(m_rebootNeeded, 1);
        Set(m_finished, 1);
    } else {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_INSTL, kStateSource,
              u"Got an installation state that I don't care about because it is non terminal [%d].", code);
    }
    return S_OK;
}

HRESULT CInstallReceiver::OnInstallationProgress(CStringW* first, INT* value, CStringW* second, CStringW* third,
                                                 LONGLONG*) {
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_INSTL, "CInstallReceiver::OnInstallationProgress", u"PROGRESS - %s [%d] %s %s",
          first != nullptr ? first->GetString() : u"", value != nullptr ? *value : 0,
          second != nullptr ? second->GetString() : u"", third != nullptr ? third->GetString() : u"");
    return S_OK;
}
