// The main window's life: creation and destruction, initialisation, the
// icons it holds, its timers and the setters that other threads call.
#include "ui/main_dialog.h"

#include <atomic>
#include <memory>

#include "core/alert_listener.h"
#include "core/tray_process_state.h"
#include "logging/qv_log.h"
#include "ui/alert_dialog.h"
#include "ui/balloon_dialog.h"
#include "ui/login_dialog.h"
#include "ui/progress_dialog.h"
#include "utilities/qv_file_version.h"
#include "utilities/qv_product_resources.h"
#include "utilities/qv_utilities.h"
#include "win/desktop.h"
#include "win/dialog.h"
#include "win/gdi.h"

namespace {

constexpr char kClass[] = "CQVTrayMainDialog";
constexpr LPCWSTR kDefaultTooltip = u"Quorvel Security";

// Size is not in this id: OnInitDialog asks LoadImageW for the SM_CXICON by SM_CYICON version of
// it, for use as the window's large icon.
constexpr INT kBigIconId = 2019;
// The menu captions in the order they are kept, then the tooltip.
constexpr UINT kMenuCaptionIds[6] = {187, 158, 157, 154, 226, 156};
// Loaded into m_productTooltip, not into the caption array; kDefaultTooltip stands in when the
// string is missing or empty.
constexpr UINT kTooltipId = 199;

// Set before Create runs, so handlers called during creation, such as OnInitDialog, already find
// the window through Instance(). A failed Create or DestroyMainDialog sets it back to null.
std::atomic<CQVTrayMainDialog*> g_mainDialog{nullptr};
// Kept apart from the pointer because the pointer is published before the window exists; this
// turns true only once Create has returned a handle.
std::atomic<bool> g_mainDialogCreated{false};
std::atomic<CQVTrayProgressDialog*> g_progressDialog{nullptr};
// Lives outside the window object, so SetIdleState can record the state while there is no main
// window to notify.
std::atomic<bool> g_userIdle{false};

}  // namespace

CQVTrayMainDialog* CQVTrayMainDialog::Instance() { return g_mainDialog.load(); }

CQVTrayProgressDialog* CQVTrayMainDialog::ProgressDialog() { return g_progressDialog.load(); }

bool CQVTrayMainDialog::IsUserIdle() { return g_userIdle.load(); }

// Explorer broadcasts the registered "TaskbarCreated" message when it makes a new taskbar, at
// which point tray icons have to be added again. Registration yields 0 on failure, and the message
// map tests for 0 before comparing.
CQVTrayMainDialog::CQVTrayMainDialog(IQVInterop* interop, CAppModule* appModule)
    : m_interop(interop), m_appModule(appModule), m_taskbarCreatedMessage(::RegisterWindowMessageW(u"TaskbarCreated")) {
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"mTaskbarCreatedMessage: %d", m_taskbarCreatedMessage);
}

// Children first, while the window may still own them; the icon last.
CQVTrayMainDialog::~CQVTrayMainDialog() {
    // A loop never keeps a filter that is gone (a window that failed after
    // its initialisation is deleted without CloseDialog).
    UnhookFromMessageLoop();
    ReleaseMenuItems();
    // After DestroyMainDialog the main window is already gone, and owned windows go with their
    // owner. DestroyChild therefore tests IsWindow before destroying, then deletes the object and
    // nulls the pointer either way.
    DestroyChild(m_modalAlertDialog);
    DestroyChild(m_messageBox);
    DestroyChild(m_emergencyDialog);
    DestroyChild(m_balloon);
    DestroyChild(m_loginDialog);
    // The tray entry goes before the icon handles are freed, so the entry is not left referring to
    // a destroyed icon.
    RemoveIcon();
    FreeIcons();
}

// Can be called again: an existing window is kept and just the progress dialog is tried once more.
// The result speaks for the main window alone; a progress dialog that fails to open is logged and
// does not change it.
bool CreateMainDialog(IQVInterop* interop, CAppModule* appModule) {
    if (g_mainDialog.load() == nullptr) {
        auto* dialog = new CQVTrayMainDialog(interop, appModule);
        g_mainDialog.store(dialog);
        const bool created = dialog->Create(nullptr) != nullptr;
        g_mainDialogCreated.store(created);
        if (!created) {
            // Unpublished before it is deleted: nobody may reach a window that never was.
            QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Main window creation failed: %d", ::GetLastError());
            g_mainDialog.store(nullptr);
            delete dialog;
        }
    }
    // Read again from the global, because a failed creation above has reset it to null; in that
    // case no progress dialog is made.
    if (CQVTrayMainDialog* dialog = g_mainDialog.load()) dialog->CreateProgressDialog(interop);
    return g_mainDialogCreated.load();
}

// Takes down the main window first, then the progress dialog. Each pointer is cleared before its
// object is deleted, so a second call finds nothing to do and still returns true.
bool DestroyMainDialog() {
    CQVTrayMainDialog* dialog = g_mainDialog.load();
    if (dialog != nullptr && g_mainDialogCreated.load()) {
        // Unpublished first: a poster never reaches a window being taken down.
        g_mainDialog.store(nullptr);
        g_mainDialogCreated.store(false);
        // CloseDialog may have destroyed the window already without deleting the object, hence the
        // IsWindow test. The handle is cleared afterwards so that the destructor does not work
        // with a dead one.
        if (::IsWindow(dialog->m_hWnd)) dialog->DestroyWindow();
        dialog->m_hWnd = nullptr;
        delete dialog;
    }
    // exchange takes the pointer and clears the global in one step, so ProgressDialog() answers
    // null before the window is hidden and destroyed.
    if (CQVTrayProgressDialog* progress = g_progressDialog.exchange(nullptr)) {
        if (::IsWindow(progress->m_hWnd)) {
            progress->ShowWindow(SW_HIDE);
            progress->DestroyWindow();
        }
        delete progress;
    }
    return true;
}

// Returns false both when a progress dialog already exists and when its window cannot be created.
// The dialog is published only after its window exists, and it stays hidden until something else
// shows it.
bool CQVTrayMainDialog::CreateProgressDialog(IQVInterop* interop) {
    if (g_progressDialog.load() != nullptr) return false;
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Creating Progress Dialog");
    auto* progress = new CQVTrayProgressDialog(interop, m_appModule);
    // Create is skipped if the constructor has already given the dialog a window.
    if (progress->m_hWnd == nullptr && progress->Create(nullptr) == nullptr) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Unable to create progress dialog window");
        delete progress;
        return false;
    }
    g_progressDialog.store(progress);
    progress->ShowWindow(SW_HIDE);
    std::u16string file;
    CQVUtilities::GetModulePath(file);
    std::u16string program;
    CQVUtilities::GetProgramFileName(program);
    const CQVFileVersion version((file + program).c_str(), false);
    CStringW text;
    text.Format(u"%u.%u.%u.%u", version.major, version.minor, version.release, version.build);
    progress->SetVersionText(text.GetString());
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Creating Progress Dialog, VERSION: %s", text.GetString());
    return true;
}

void CQVTrayMainDialog::SetIdleClientObjectName(LPCWSTR name) { m_idleClientObjectName = name != nullptr ? name : u""; }

// Works on the calling thread's loop, so it has to run on the thread that ran OnInitDialog. It is
// reached twice in a normal shutdown, from CloseDialog and again from the destructor.
void CQVTrayMainDialog::UnhookFromMessageLoop() {
    if (m_appModule == nullptr) return;
    if (CMessageLoop* loop = m_appModule->GetMessageLoop()) {
        loop->RemoveMessageFilter(this);
        loop->RemoveIdleHandler(this);
    }
}

// Leaves the message loop before the window is destroyed, so the loop does not pass messages to a
// filter whose window is gone. The object itself lives on until DestroyMainDialog deletes it.
void CQVTrayMainDialog::CloseDialog(int code) {
    UnhookFromMessageLoop();
    DestroyWindow();
    ::PostQuitMessage(code);
}

// While the sign-in dialog has a window it alone decides about each message, so its keyboard
// handling is not taken by the main dialog. Otherwise IsDialogMessageW handles dialog keys for
// this window; TRUE means the message is consumed.
BOOL CQVTrayMainDialog::PreTranslateMessage(MSG* message) {
    if (m_loginDialog != nullptr && ::IsWindow(m_loginDialog->m_hWnd)) {
        return m_loginDialog->PreTranslateMessage(message);
    }
    return ::IsDialogMessageW(m_hWnd, message);
}

// --- Initialisation --------------------------------------------------------------------------

LRESULT CQVTrayMainDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    // Order matters from here on: icons and strings are loaded first, since InstallTrayIcon
    // further down comes after both the state icon and the tooltip are settled. A null module
    // skips the loading, and the window still comes up with the default tooltip.
    const CQVProductResources resources(0);
    const HMODULE module = resources.GetModule();
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Resource file handle: %p", static_cast<const void*>(module));
    if (module != nullptr) {
        LoadIcons(module);
        LoadMenuStrings(module);
        ::SetLastError(ERROR_SUCCESS);
        // Loaded without LR_SHARED, so the handle belongs to this window and has to be destroyed
        // by it. The last error is cleared just before, so that the log below does not report an
        // older failure from this path.
        m_bigIcon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(kBigIconId), IMAGE_ICON,
                                                    ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON),
                                                    LR_DEFAULTCOLOR));
    }
    if (m_bigIcon != nullptr) {
        SetIcon(m_bigIcon, TRUE);
    } else {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass,
              u"Initial Large Icon loading error from LoadImage: %d for imageId %d", ::GetLastError(), kBigIconId);
    }
    // The small icon follows the current state, 2005 at start. A missing one is logged and does
    // not stop initialisation.
    if (HICON small = StateIcon(m_stateIconId)) {
        SetIcon(small, FALSE);
    } else {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"The small icon failed to load. IconID: %d\tResource handle: %p",
              m_stateIconId, static_cast<const void*>(module));
    }
    if (m_productTooltip.empty()) m_productTooltip = kDefaultTooltip;
    InstallTrayIcon(true);
    // The filter and idle handler registered here are what UnhookFromMessageLoop removes; the two
    // must stay paired.
    if (m_appModule != nullptr) {
        if (CMessageLoop* loop = m_appModule->GetMessageLoop()) {
            loop->AddMessageFilter(this);
            loop->AddIdleHandler(this);
        }
    }
    UIAddChildWindowContainer(m_hWnd);
    SetDefaultMenuCommand(kOpenUserInterface);
    CenterWindow();
    SetWindowText(u"QVTrayMainDialog");
    return TRUE;
}

void CQVTrayMainDialog::LoadMenuStrings(HMODULE resources) {
    if (m_menuStringsLoaded) return;
    WCHAR buffer[512];
    for (int i = 0; i < 6; ++i) {
        // LoadStringW returns the number of characters copied, or 0 when the string is missing,
        // which leaves that caption empty. With a buffer of 512 a longer text is cut to 511
        // characters.
        const int length = ::LoadStringW(resources, kMenuCaptionIds[i], buffer, 512);
        m_menuCaptions[i].assign(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
    }
    const int length = ::LoadStringW(resources, kTooltipId, buffer, 512);
    m_productTooltip.assign(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
    m_menuStringsLoaded = true;
}

// --- Timers and the setters of other threads --------------------------------------------------------

// A null handle would post to the caller's own thread, where nobody takes
// the message (nor frees its payload): such a post fails instead.
bool CQVTrayMainDialog::PostToWindow(UINT message, WPARAM wParam, LPARAM lParam) const {
    // Read once into a local, so the handle that is tested is the one that is posted to, even if
    // m_hWnd changes in between.
    const HWND window = m_hWnd;
    if (window == nullptr) {
        ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return ::PostMessageW(window, message, wParam, lParam) != FALSE;
}

// Chooses between doing a setter's work directly and posting it. Before the window exists the
// answer is false on every thread, so the setter goes on to PostToWindow, which fails, and the
// request is logged and dropped.
bool CQVTrayMainDialog::IsOwnThread() const {
    return m_hWnd != nullptr && ::GetWindowThreadProcessId(m_hWnd, nullptr) == ::GetCurrentThreadId();
}

LRESULT CQVTrayMainDialog::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
    switch (wParam) {
    case kNotificationTimer:
        // Windows timers repeat, so this one is killed on its first tick to make it fire once per
        // SetNotificationTimer. The alert itself is left to a posted message.
        KillTimer(kNotificationTimer);
        PostMessage(QV_WM_SHOWNOTIFICATIONTOVIEWALERT, 0, 0);
        break;
    case kEmergencyTimer:
        CreateEmergencyAlertDialog();
        break;
    case kInstallIconTimer:
        InstallIconTimerExpired();
        break;
    case kAnimationTimer:
        OnAnimationTimer();
        break;
    case kModifyIconTimer:
        ModifyIconTimerExpired();
        break;
    default:
        // An unknown timer id is passed on to default processing.
        handled = FALSE;
        break;
    }
    return 0;
}

// Only the value 1 counts as idle; 0, 2 or a negative number all clear the flag. The flag is
// stored before the post, so OnIdleChanged runs with the new value in place.
void CQVTrayMainDialog::SetIdleState(int idle) {
    g_userIdle.store(idle == 1);
    if (CQVTrayMainDialog* dialog = Instance()) dialog->PostToWindow(QV_WM_IDLECHANGED, 0, 0);
}

void CQVTrayMainDialog::SetGameMode(bool on) {
    // exchange returns the previous value, so only a real change from on to off posts. Turning it
    // off twice posts once, and turning it on posts nothing.
    const bool was = m_gameMode.exchange(on);
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Game Mode: %d", on ? 1 : 0);
    // The listener's next alert runs on the main thread, never on the caller's.
    if (was && !on) PostToWindow(QV_WM_MAIN_GAMEMODEENDED, 0, 0);
}

LRESULT CQVTrayMainDialog::OnGameModeEnded(UINT, WPARAM, LPARAM, BOOL&) {
    if (CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance()) listener->DisplayNextVisibleAlert();
    return 0;
}

void CQVTrayMainDialog::SetEmergencyMessage(const qvidl_framework::QVMarketingMessage& message) {
    if (IsOwnThread()) {
        ApplyEmergencyMessage(message);
        return;
    }
    // The copy belongs to the window once posted.
    auto copy = std::make_unique<qvidl_framework::QVMarketingMessage>(message);
    // Ownership moves only when the post succeeds. release() gives up the pointer without touching
    // the object, which the window's thread may already have freed; after a failed post the
    // unique_ptr frees the copy here.
    if (PostToWindow(QV_WM_MAIN_SETEMERGENCYMESSAGE, 0, reinterpret_cast<LPARAM>(copy.get()))) {
        copy.release();
    } else {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Unable to post the emergency message: %d", ::GetLastError());
    }
}

LRESULT CQVTrayMainDialog::OnSetEmergencyMessage(UINT, WPARAM, LPARAM lParam, BOOL&) {
    // Takes ownership of the posted copy at once, so it is freed on leaving this handler whatever
    // happens to the message.
    const std::unique_ptr<qvidl_framework::QVMarketingMessage> message(
        reinterpret_cast<qvidl_framework::QVMarketingMessage*>(lParam));
    if (message != nullptr) ApplyEmergencyMessage(*message);
    return 0;
}

void CQVTrayMainDialog::ApplyEmergencyMessage(const qvidl_framework::QVMarketingMessage& message) {
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Got emergency message. Expired: %d", message.active ? 0 : 1);
    m_emergencyMessage = message;
    // Until showing is allowed the message is just stored, replacing any earlier one. The
    // emergency timer's handling decides when a stored message may be shown.
    if (m_emergencyAllowed) PostMessage(QV_WM_SHOWEMERGENCYALERT, 0, 0);
}

void CQVTrayMainDialog::SetEmergencyMessageTimer(bool start) {
    if (IsOwnThread()) {
        ApplyEmergencyMessageTimer(start);
    } else if (!PostToWindow(QV_WM_MAIN_SETEMERGENCYTIMER, start ? 1 : 0, 0)) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Unable to post the emergency timer: %d", ::GetLastError());
    }
}

LRESULT CQVTrayMainDialog::OnSetEmergencyTimer(UINT, WPARAM wParam, LPARAM, BOOL&) {
    ApplyEmergencyMessageTimer(wParam != 0);
    return 0;
}

void CQVTrayMainDialog::ApplyEmergencyMessageTimer(bool start) {
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Setting emergency message timer. Current ID: %d\tbStart: %d",
          static_cast<int>(m_emergencyTimerId), start ? 1 : 0);
    // A timer that is already armed wins: later calls, with start true or false, change nothing
    // until the id is back to 0, as ApplyKillEmergencyMessageTimer makes it.
    if (m_emergencyTimerId != 0) return;
    if (start) {
        m_emergencyAllowed = false;
        // kEmergencyDelay is 300000 ms, so the first tick comes after five minutes; showing stays
        // barred meanwhile.
        m_emergencyTimerId = SetTimer(kEmergencyTimer, kEmergencyDelay);
    } else {
        m_emergencyAllowed = true;
        // Covers a message that arrived while showing was barred: it has text and is shown now.
        // One that arrives later is posted by ApplyEmergencyMessage instead, so either order
        // works.
        if (!m_emergencyMessage.textValue.IsEmpty()) PostMessage(QV_WM_SHOWEMERGENCYALERT, 0, 0);
    }
}

void CQVTrayMainDialog::KillEmergencyMessageTimer() {
    if (IsOwnThread()) {
        ApplyKillEmergencyMessageTimer();
    } else if (!PostToWindow(QV_WM_MAIN_KILLEMERGENCYTIMER, 0, 0)) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Unable to post the emergency timer: %d", ::GetLastError());
    }
}

LRESULT CQVTrayMainDialog::OnKillEmergencyTimer(UINT, WPARAM, LPARAM, BOOL&) {
    ApplyKillEmergencyMessageTimer();
    return 0;
}

void CQVTrayMainDialog::ApplyKillEmergencyMessageTimer() {
    // Killing the timer also bars showing, so later messages are stored silently until
    // ApplyEmergencyMessageTimer runs again.
    m_emergencyAllowed = false;
    if (m_emergencyTimerId != 0) KillTimer(kEmergencyTimer);
    m_emergencyTimerId = 0;
}

void CQVTrayMainDialog::SetNotificationTimer(UINT period) {
    if (IsOwnThread()) {
        ApplyNotificationTimer(period);
    } else if (!PostToWindow(QV_WM_MAIN_SETNOTIFICATIONTIMER, period, 0)) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Unable to post the notification timer: %d", ::GetLastError());
    }
}

LRESULT CQVTrayMainDialog::OnSetNotificationTimer(UINT, WPARAM wParam, LPARAM, BOOL&) {
    ApplyNotificationTimer(static_cast<UINT>(wParam));
    return 0;
}

void CQVTrayMainDialog::ApplyNotificationTimer(UINT period) {
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Setting notification timer: %d", period);
    // Setting a timer whose id is already running replaces it, so each call restarts the full
    // period. With kNotificationPeriodMs, 21600000 ms, that is six hours from the latest call.
    SetTimer(kNotificationTimer, period);
}

void CQVTrayMainDialog::KillNotificationTimer() {
    if (IsOwnThread()) {
        ApplyKillNotificationTimer();
    } else if (!PostToWindow(QV_WM_MAIN_KILLNOTIFICATIONTIMER, 0, 0)) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Unable to post the notification timer: %d", ::GetLastError());
    }
}

LRESULT CQVTrayMainDialog::OnKillNotificationTimer(UINT, WPARAM, LPARAM, BOOL&) {
    ApplyKillNotificationTimer();
    return 0;
}

void CQVTrayMainDialog::ApplyKillNotificationTimer() { KillTimer(kNotificationTimer); }

void CQVTrayMainDialog::SetInstallSucceeded(bool succeeded) { m_installSucceeded.store(succeeded); }
void CQVTrayMainDialog::SetBetaEnabled(bool enabled) { m_betaEnabled.store(enabled); }

// Runs on every idle notice, whether the user became idle or active, and posts a view-alert
// request only when the listener holds notifications.
LRESULT CQVTrayMainDialog::OnIdleChanged(UINT, WPARAM, LPARAM, BOOL&) {
    CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance();
    if (listener != nullptr && listener->HasNotifications()) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Posting message to view alert");
        PostMessage(QV_WM_SHOWNOTIFICATIONTOVIEWALERT, 0, 0);
    }
    return 0;
}

LRESULT CQVTrayMainDialog::OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
    const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
    // Just these two static controls get black text on a transparent background; the others keep
    // their default colours.
    if (id != 1003 && id != 1004) {
        handled = FALSE;
        return 0;
    }
    const auto dc = reinterpret_cast<HDC>(wParam);
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::SetBkMode(dc, TRANSPARENT);
    // The dialog paints the control's background with the returned brush, and the hollow one
    // paints nothing, so what lies behind stays visible. Being a stock object, it needs no
    // deletion.
    return reinterpret_cast<LRESULT>(::GetStockObject(HOLLOW_BRUSH));
}
