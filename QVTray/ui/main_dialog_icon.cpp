// The main window's notification-area icon: the state and animation icons,
// adding the icon with its retries, the retries of a refused change, the
// animation and its tooltip, and the icon's part of a new head long
// operation. Main thread only; other threads reach it by posting.
#include "core/long_operation_handler.h"
#include "core/tray_process_state.h"
#include "logging/qv_log.h"
#include "ui/main_dialog.h"
#include "utilities/qv_product_resources.h"
#include "win/clock.h"
#include "win/gdi.h"
#include "win/desktop.h"

namespace {

constexpr char kClass[] = "CQVTrayMainDialog";

// The state icons by service state 0, 1, 2.
constexpr INT kStateIconIds[3] = {2005, 2003, 2002};
// The frames have consecutive ids, 2011 to 2018, so a frame's id is this number plus its index
// from 0 to 7. The big icon's id, 2019, lies just past them.
constexpr INT kFirstAnimationIcon = 2011;
constexpr INT kFrameCount = 8;
constexpr INT kBigIconId = 2019;
// In milliseconds: eight frames at 300 make a full turn in about 2.4 seconds.
constexpr UINT kAnimationPeriod = 300;
constexpr UINT kInstallIconDelay = 60000;
constexpr int kInstallAttempts = 5;
// InstallTrayIcon sleeps this long before each repeated add, so five attempts can hold the main
// thread for about ten seconds.
constexpr DWORD kInstallAttemptPause = 2000;
constexpr INT kModifyRetryStep = 5000;
constexpr INT kMostModifyRetries = 6;

constexpr INT kPaused = CQVLongOperationHandler::kStatePaused;

HICON LoadAppIcon(HMODULE resources, INT id) {
    ::SetLastError(ERROR_SUCCESS);
    // The last error is zeroed just before, so a code logged below belongs to this load and not to
    // an earlier call. Without LR_SHARED the icon belongs to the caller, and FreeIcons destroys
    // it.
    auto icon = static_cast<HICON>(::LoadImageW(resources, MAKEINTRESOURCEW(static_cast<WORD>(id)), IMAGE_ICON,
                                                ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON),
                                                LR_DEFAULTCOLOR));
    if (icon == nullptr) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Icon is NULL!  %d", id);
        if (const DWORD error = ::GetLastError(); error != ERROR_SUCCESS) {
            QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Last Error from LoadImage: %d for image %d", error, id);
        }
    }
    return icon;
}


// A copy of the head taken under the handler's lock; false when there is none.
bool HeadOperation(qvidl_framework::QVLongOperation& head) {
    CQVLongOperationHandler* handler = CQVLongOperationHandler::Instance();
    return handler != nullptr && handler->GetHeadOperation(head);
}

}  // namespace

// --- Icons ------------------------------------------------------------------------------------

void CQVTrayMainDialog::LoadIcons(HMODULE resources) {
    // The first frame stands for the whole set: once it is loaded a further call does nothing, so
    // live handles are not overwritten and lost. A state icon that failed to load stays null until
    // ReloadStateIcon tries it again.
    if (m_animationIcons[0] != nullptr) return;
    for (int frame = 0; frame < kFrameCount; ++frame) {
        m_animationIcons[frame] = LoadAppIcon(resources, kFirstAnimationIcon + frame);
    }
    for (int state = 0; state < 3; ++state) m_stateIcons[state] = LoadAppIcon(resources, kStateIconIds[state]);
}

// Each handle is set to null once destroyed, so a second call does nothing and LoadIcons can fill
// the arrays again. The loops take references for this; copies would leave the members pointing at
// dead icons.
void CQVTrayMainDialog::FreeIcons() {
    for (HICON& icon : m_animationIcons) {
        if (icon != nullptr) ::DestroyIcon(icon);
        icon = nullptr;
    }
    for (HICON& icon : m_stateIcons) {
        if (icon != nullptr) ::DestroyIcon(icon);
        icon = nullptr;
    }
    if (m_bigIcon != nullptr) ::DestroyIcon(m_bigIcon);
    m_bigIcon = nullptr;
}

// Turns a resource id into a handle that stays owned by this window; callers must not destroy it.
// For example, 2013 gives animation frame 2 and 2003 gives state icon 1. An unknown id is logged
// and gets state icon 0. The result is null if that icon failed to load.
HICON CQVTrayMainDialog::StateIcon(INT id) const {
    if (id >= kFirstAnimationIcon && id < kFirstAnimationIcon + kFrameCount) {
        return m_animationIcons[id - kFirstAnimationIcon];
    }
    if (id == 2002) return m_stateIcons[2];
    if (id == 2003) return m_stateIcons[1];
    if (id != 2005 && id != kBigIconId) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Icon ID is invalid %d - Defaulting to Green", id);
    }
    return m_stateIcons[0];
}

// Fills the slot of the current state icon if it is empty, and leaves the other slots alone. With
// m_stateIconId at 2003 the loop stops at slot 1. Null means that the resources or the icon could
// not be loaded.
HICON CQVTrayMainDialog::ReloadStateIcon() {
    const CQVProductResources resources(0);
    if (resources.GetModule() == nullptr) return nullptr;
    for (int state = 0; state < 3; ++state) {
        if (m_stateIconId != kStateIconIds[state]) continue;
        if (m_stateIcons[state] == nullptr) m_stateIcons[state] = LoadAppIcon(resources.GetModule(), m_stateIconId);
        return m_stateIcons[state];
    }
    return StateIcon(m_stateIconId);
}

// --- Adding the icon -----------------------------------------------------------------------------

bool CQVTrayMainDialog::InstallTrayIcon(bool retry) {
    // With retry false a failed add is not repeated here, which keeps AnimateIcon from sleeping in
    // the middle of a step. With retry true the loop below goes on trying. Both ways a final
    // failure sets the one minute timer.
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Installing icon: %d", retry ? 1 : 0);
    // A second add of an icon the shell has would fail and clear the flag,
    // leaving the icon behind at exit.
    if (IsIconInstalled()) return true;
    HICON icon = StateIcon(m_stateIconId);
    if (icon != nullptr && InstallIcon(m_productTooltip, icon, kIconId)) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Icon successfully loaded and installed");
        KillTimer(kInstallIconTimer);
        return true;
    }
    for (int attempt = 0; retry && !IsIconInstalled() && attempt < kInstallAttempts; ++attempt) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass,
              u"Install Icon Failed. Product: %s\thIcon: %p\tResource: %p\tIconId: %d\tCount: %d\tm_hWnd: %p",
              m_productTooltip.c_str(), static_cast<const void*>(icon), static_cast<const void*>(nullptr),
              m_stateIconId, attempt, static_cast<const void*>(m_hWnd));
        // The shell may have taken the add although it answered a failure.
        if (!m_modifyRetryPending && icon != nullptr && ModifyIcon(m_productTooltip, icon, kIconId)) {
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Modify Icon Succeeded");
            break;
        }
        // The shell refuses to add an id it already holds, so whatever may be left under this one
        // is removed before the next add.
        RemoveIcon();
        ::Sleep(kInstallAttemptPause);
        icon = StateIcon(m_stateIconId);
        if (icon == nullptr) {
            QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"hIconSmall is NULL! IconId: %x", m_stateIconId);
            icon = ReloadStateIcon();
            // The attempt still counts, so an icon that cannot be loaded uses up the five attempts
            // instead of looping for good.
            if (icon == nullptr) continue;
        }
        if (InstallIcon(m_productTooltip, icon, kIconId)) {
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Icon successfully loaded");
        }
    }
    // IsIconInstalled decides here, however the loop ended: by a modify that succeeded, by an add,
    // or by running out of attempts.
    if (IsIconInstalled()) {
        KillTimer(kInstallIconTimer);
        return true;
    }
    QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Unable to install tray icon, setting one minute timer.");
    SetTimer(kInstallIconTimer, kInstallIconDelay);
    return false;
}

// The timer is stopped first, which makes it fire once for each failed round. The post leads to
// OnInstallIcon, whose InstallTrayIcon call sets the timer again if the icon still cannot be
// added, so rounds go on until one succeeds.
void CQVTrayMainDialog::InstallIconTimerExpired() {
    KillTimer(kInstallIconTimer);
    PostMessage(QV_WM_INSTALLICON, 0, 0);
}

LRESULT CQVTrayMainDialog::OnInstallIcon(UINT, WPARAM, LPARAM, BOOL&) {
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Install Icon Timer expired");
    InstallTrayIcon(true);
    return 0;
}

// The restarted shell has no icon of ours: it is added once more.
LRESULT CQVTrayMainDialog::OnSystemTrayCreated(UINT, WPARAM, LPARAM, BOOL&) {
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"System Tray Created, calling install icon");
    // Has to come first: InstallTrayIcon returns at once while the icon counts as installed, and
    // the old shell's icon would still count.
    ForgetIcon();
    InstallTrayIcon(true);
    return 0;
}

// --- Changing the icon ---------------------------------------------------------------------------

void CQVTrayMainDialog::ShowIcon(const std::u16string& tooltip, HICON icon) {
    // While a retry is waiting, a change is dropped and not queued. Nothing is lost for good,
    // because ModifyIconTimerExpired draws from m_animating and m_stateIconId as they are by then.
    // Callers therefore update those members before they call this.
    if (m_modifyRetryPending || icon == nullptr) return;
    if (!ModifyIcon(tooltip, icon, kIconId)) SetModifyIconTimer();
}

// The wait grows by five seconds with each refusal in a row: 5, 10, 15 and so on up to 30, where
// the cap of six holds it. A success in ModifyIconTimerExpired sets the count back to 0; one in
// ShowIcon leaves it as it is.
void CQVTrayMainDialog::SetModifyIconTimer() {
    KillTimer(kModifyIconTimer);
    if (m_modifyRetryCount < kMostModifyRetries) ++m_modifyRetryCount;
    m_modifyRetryPending = true;
    SetTimer(kModifyIconTimer, static_cast<UINT>(m_modifyRetryCount * kModifyRetryStep));
}

void CQVTrayMainDialog::ModifyIconTimerExpired() {
    KillTimer(kModifyIconTimer);
    // Cleared before anything can return, since ShowIcon ignores changes while it is set. If the
    // icon below is null, no new timer is set and the next ShowIcon call has to do the work.
    m_modifyRetryPending = false;
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Modifying Icon after timeout. Animating: %d", m_animating ? 1 : 0);
    HICON icon = nullptr;
    if (m_animating) {
        m_animationFrame = (m_animationFrame + 1) % kFrameCount;
        icon = StateIcon(kFirstAnimationIcon + m_animationFrame);
    } else {
        icon = StateIcon(m_stateIconId);
    }
    if (icon == nullptr) return;
    // The plain product tooltip is used even while animating; the next animation step puts the
    // operation's line back.
    if (ModifyIcon(m_productTooltip, icon, kIconId)) {
        m_modifyRetryCount = 0;
    } else {
        SetModifyIconTimer();
    }
}

LRESULT CQVTrayMainDialog::OnUpdateSystemState(UINT, WPARAM wParam, LPARAM, BOOL&) {
    const auto state = static_cast<INT>(wParam);
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Service State: %d", state);
    const INT previous = m_stateIconId;
    // The new state is kept even while the animation hides it, and OnStopAnimation shows it
    // afterwards. State 1, for example, selects icon 2003. A value outside 0 to 2 keeps the icon
    // there was.
    if (state >= 0 && state < 3) m_stateIconId = kStateIconIds[state];
    if (m_animating) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Not modifying state. Animating ? %d", 1);
        return 0;
    }
    if (m_stateIconId != previous) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Setting Icon To ID: %d", m_stateIconId);
        ShowIcon(m_productTooltip, StateIcon(m_stateIconId));
    }
    return 0;
}

// --- Animation -----------------------------------------------------------------------------------

LRESULT CQVTrayMainDialog::StartAnimation(UINT, WPARAM, LPARAM, BOOL&) {
    m_animationFrame = 0;
    // Must be set before AnimateIcon runs. Otherwise, with a paused head operation, AnimateIcon
    // would call StartAnimation again and the two would recurse without end.
    m_animating = true;
    AnimateIcon();
    if (::IsWindow(m_hWnd)) SetTimer(kAnimationTimer, kAnimationPeriod);
    return 0;
}

LRESULT CQVTrayMainDialog::OnStopAnimation(UINT, WPARAM, LPARAM, BOOL&) {
    KillTimer(kAnimationTimer);
    // Cleared before ShowIcon, so that if the shell refuses the change, the retry draws the state
    // icon and not another frame. ShowIcon also replaces the operation's tooltip with the plain
    // product one.
    m_animating = false;
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Stopping animation, Icon handle %p\tIconID: %d",
          static_cast<const void*>(StateIcon(m_stateIconId)), m_stateIconId);
    ShowIcon(m_productTooltip, StateIcon(m_stateIconId));
    return 0;
}

// The timer runs only while the animation does: a step that finds the
// animation stopped also stops its timer.
void CQVTrayMainDialog::OnAnimationTimer() {
    AnimateIcon();
    if (!m_animating) KillTimer(kAnimationTimer);
}

// Gives the second line of the tooltip, hence the leading line break: callers append it to the
// product tooltip. The operation's own text wins. Without it the provider id is looked up by an
// exact, case-sensitive match, and an id that is not in the table gives "Installing".
std::u16string CQVTrayMainDialog::OperationTooltip(const std::u16string& tooltip, const std::u16string& provider) {
    if (!tooltip.empty()) return u"\n" + tooltip;
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Tooltip is empty. provider: %s", provider.c_str());
    static const struct {
        const char16_t* provider;
        const char16_t* line;
    } kLines[] = {
        {u"antimalware", u"\nScanning"},
        {u"cleanup", u"\nCleaning"},
        {u"DefUpdateManager", u"\nUpdating"},
        {u"LicenseManager", u"\nChecking for updates"},
    };
    for (const auto& line : kLines) {
        if (provider == line.provider) return line.line;
    }
    return u"\nInstalling";
}

// One animation step, run by the timer and by StartAnimation. It is also called for a paused head
// while nothing is animating, and then it turns the animation on. It takes its own copy of the
// head, so it goes by the state at this moment and not by m_longOperationState.
void CQVTrayMainDialog::AnimateIcon() {
    qvidl_framework::QVLongOperation head;
    const bool haveHead = HeadOperation(head);
    const INT headState = haveHead ? static_cast<INT>(head.state) : 0;
    // A paused operation holds the icon on its present frame. The timer keeps running, so movement
    // goes on at the first step after the pause ends.
    if (m_animating && haveHead && headState == kPaused) return;
    if (!m_animating) {
        if (!haveHead) {
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass,
                  u"Animation Icon called but we are not currently animating and there is no long operation. "
                  u"Ignoring animation.");
        } else if (headState != kPaused) {
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass,
                  u"We have received an animate icon call but we are not animating, and we are not paused "
                  u"(OnStopAnimation has been called).");
        } else {
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Not animating but animate icon called: %d", headState);
            BOOL handled = TRUE;
            // This goes only one level deep: StartAnimation sets m_animating and calls back here,
            // and while the head is still paused that call returns at the test above.
            StartAnimation(QV_WM_STARTANIMATION, 0, 0, handled);
        }
        return;
    }
    // Moving on before drawing means that an animation started at frame 0 first shows frame 1;
    // after frame 7, (7 + 1) % 8 leads back to 0.
    m_animationFrame = (m_animationFrame + 1) % kFrameCount;
    HICON icon = StateIcon(kFirstAnimationIcon + m_animationFrame);
    std::u16string line;
    if (haveHead && CQVLongOperationHandler::IsUnderWay(headState)) {
        line = OperationTooltip(head.trayTooltip.GetString(), head.providerId.GetString());
    } else {
        // With no operation under way, the animation was asked for by an installation, and the
        // process-wide flag tells an update from a first install.
        line = qv::tray::ProcessState().updateInstalling.load() ? u"\nUpdating" : u"\nInstalling";
    }
    if (!IsIconInstalled()) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Icon never installed, trying again");
        // This adds the icon with the state image and the plain tooltip, so ShowIcon still has to
        // follow to put up the frame and its line.
        InstallTrayIcon(false);
    }
    ShowIcon(m_productTooltip + line, icon);
}

// --- Who starts and stops the animation ------------------------------------------------------------

void CQVTrayMainDialog::RunInstallationAnimation(bool start) {
    BOOL handled = TRUE;
    if (start) {
        // A start during a running animation is ignored, because StartAnimation would set the
        // frame back to 0 and make the icon jump.
        if (m_longOperationState == kPaused || m_animating) return;
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Starting installation animation, LROState: %d",
              m_longOperationState);
        StartAnimation(QV_WM_STARTANIMATION, 0, 0, handled);
        return;
    }
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Stopping intallation animation, LROState: %d", m_longOperationState);
    // The animation is shared with the long operations, so the end of an installation must not
    // stop it while an operation still needs it.
    if (!CQVLongOperationHandler::IsUnderWay(m_longOperationState)) OnStopAnimation(QV_WM_STOPANIMATION, 0, 0, handled);
}

LRESULT CQVTrayMainDialog::OnInstallationAnimation(UINT, WPARAM wParam, LPARAM, BOOL&) {
    RunInstallationAnimation(wParam != 0);
    return 0;
}

// The tray object's worker calls these; the animation state is the main
// thread's, so the rules are applied there.
void CQVTrayMainDialog::StartInstallationAnimation() { PostToWindow(QV_WM_MAIN_INSTALLATIONANIMATION, 1, 0); }
void CQVTrayMainDialog::StopInstallationAnimation() { PostToWindow(QV_WM_MAIN_INSTALLATIONANIMATION, 0, 0); }
