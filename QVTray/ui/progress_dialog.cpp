/*
 * Runs the installer window: a painted page the size of its background bitmap, with a progress bar
 * and up to three buttons. Messages bring in progress and state changes. ModifyAndShowDialog turns
 * a state number into m_progressType and m_restart, and from these follow the buttons, their Alt
 * keys and the text that DrawPage puts on the page. The order there matters, because the key table
 * is built from the buttons just shown. Clicks and keys both end as messages to this dialog, which
 * mostly hides itself and tells the main window, or retries the download under a time limit.
 */
#include "ui/progress_dialog.h"

#include <cmath>
#include <vector>

#include "core/alert_listener.h"
#include "core/tray_utilities.h"
#include "logging/qv_log.h"
#include "remoting/contracts/proxies.h"
#include "remoting/contracts/records.h"
#include "ui/dialog_base.h"
#include "ui/dialog_text.h"
#include "ui/main_dialog.h"
#include "win/desktop.h"
#include "win/dialog.h"
#include "win/process.h"
#include "win/registry.h"
#include "win/resource.h"

namespace {

constexpr char kClass[] = "CQVTrayProgressDialog";
constexpr HRESULT kLaunchFailed = static_cast<HRESULT>(0x87FFE1C6);
constexpr int kButtonY = 358;
// Used twice: its size becomes the size of the window, and the bitmap itself is painted under
// everything else.
constexpr UINT kBackground = 1175;

const char16_t* ModeName(INT type) {
    switch (type) {
    case QVPT_PROGRESS: return u"QVPT_PROGRESS";
    case QVPT_FINISHSUCCESS: return u"QVPT_FINISHSUCCESS";
    case QVPT_FINISHERROR: return u"QVPT_FINISHERROR";
    case QVPT_FINISHERRORDOWNLOAD: return u"QVPT_FINISHERRORDOWNLOAD";
    case QVPT_FINISHWARNING: return u"QVPT_FINISHWARNING";
    case QVPT_FINISHINFO: return u"QVPT_FINISHINFO";
    default: return u"?";
    }
}

// Shown by its own style: the dialog itself may still be hidden.
bool IsShown(const CQVFixedWidthCaptionButton* button) {
    // IsWindowVisible would also ask the parent. ModifyAndShowDialog hides the dialog before it
    // rebuilds the accelerators, so every button would then count as hidden and get no key.
    return button != nullptr && button->m_hWnd != nullptr && (button->GetStyle() & WS_VISIBLE) != 0;
}

// Decides whether a button's accelerator can serve as an Alt key; a button without a letter gets
// none.
bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

}  // namespace

// Starts a program and does not wait for it: 0 means that it was started, not that it succeeded. A
// null command line is treated as an empty one.
HRESULT LaunchApp(LPCWSTR commandLine) {
    const std::u16string text = commandLine != nullptr ? commandLine : u"";
    QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, "LaunchApp", u"About to launch command line %s", text.c_str());
    // CreateProcessW may write into the command line: it gets a copy of its own.
    std::vector<WCHAR> writable(text.begin(), text.end());
    // The copied range has no terminator. Adding it also means the buffer is never empty.
    writable.push_back(0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // No application name is given, so Windows takes the program from the start of the command
    // line.
    if (!::CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, "LaunchApp", u"Error %d trying to launch app %s.",
              static_cast<int>(::GetLastError()), text.c_str());
        return kLaunchFailed;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return 0;
}

// The texts are read once from the product resources, so m_resources has to be ready before the
// first call of Text.
CQVTrayProgressDialog::CQVTrayProgressDialog(IQVInterop* interop, CAppModule* appModule)
    : m_interop(interop), m_appModule(appModule), m_resources(0) {
    m_windowTitle = u"Installer";
    m_companyName = u"Quorvel Software";
    // Without the resource module the built-in company name stays.
    if (m_resources.GetModule() != nullptr) m_companyName = Text(227);
    m_versionLabel = Text(125) + u" ";
    m_footer = Text(124);
    m_progressLine1 = Text(135);
    m_pluginText = Text(136);
    m_statusLabel = Text(188) + u":";
}

CQVTrayProgressDialog::~CQVTrayProgressDialog() {
    if (m_accelerators != nullptr) ::DestroyAcceleratorTable(m_accelerators);
    ReleaseBitmaps();
    m_primary.reset();
    m_right.reset();
    m_help.reset();
}

std::u16string CQVTrayProgressDialog::Text(UINT id) const {
    return qv::tray::LoadResourceText(m_resources.GetModule(), id);
}

void CQVTrayProgressDialog::SetVersionText(LPCWSTR version) { m_version = version != nullptr ? version : u""; }

// Old bitmaps are released first, so loading again leaks nothing. Without the module all three
// stay null.
void CQVTrayProgressDialog::LoadBitmaps() {
    ReleaseBitmaps();
    HMODULE module = m_resources.GetModule();
    if (module == nullptr) return;
    m_background = ::LoadBitmapW(module, MAKEINTRESOURCEW(kBackground));
    m_banner = ::LoadBitmapW(module, MAKEINTRESOURCEW(1227));
    m_picture = ::LoadBitmapW(module, MAKEINTRESOURCEW(1216));
}

void CQVTrayProgressDialog::ReleaseBitmaps() {
    // Each handle goes back to null, which keeps a second call from deleting it again and makes
    // OnPaint load the bitmaps anew.
    for (HBITMAP* bitmap : {&m_background, &m_banner, &m_picture}) {
        if (*bitmap != nullptr) ::DeleteObject(*bitmap);
        *bitmap = nullptr;
    }
}

// Takes the dialog out of the message loop before its window goes, since the loop holds pointers
// to this object. The quit message then ends the thread's loop.
void CQVTrayProgressDialog::Quit() {
    if (m_appModule != nullptr) {
        if (CMessageLoop* loop = m_appModule->GetMessageLoop()) {
            loop->RemoveMessageFilter(this);
            loop->RemoveIdleHandler(this);
        }
    }
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) DestroyWindow();
    ::PostQuitMessage(0);
}

void CQVTrayProgressDialog::SetProgressType(INT type) {
    m_progressType = type;
    QVLOG(QV_LOG_TRACE, QV_LOGCAT_TRAYA, kClass, u"Setting mProgressType=%s", ModeName(type));
}

LRESULT CQVTrayProgressDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    // The page consists of resources, so without the module the dialog ends here, before it
    // registers with the message loop.
    if (m_resources.GetModule() == nullptr) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"ProductResource file not found. Exiting progress dialog.");
        Quit();
        return E_FAIL;
    }
    if (m_appModule != nullptr) {
        if (CMessageLoop* loop = m_appModule->GetMessageLoop()) {
            loop->AddMessageFilter(this);
            loop->AddIdleHandler(this);
        }
    }
    // Kept for later as well: OnInstallProgress derives from it how wide the detail line may be.
    m_backgroundSize = BitmapResourceSize(m_resources.GetModule(), kBackground);
    SetProgressType(QVPT_PROGRESS);
    // The bar goes to zero in its place on the page. Control 1021 is put at the same corner but
    // stays hidden.
    if (HWND bar = GetDlgItem(1044)) {
        ::SetWindowPos(bar, nullptr, 110, 230, 390, 17, SWP_NOZORDER | SWP_SHOWWINDOW);
        ::SendMessageW(bar, PBM_SETPOS, 0, 0);
    }
    if (HWND area = GetDlgItem(1021)) {
        ::SetWindowPos(area, nullptr, 110, 230, 390, 99, SWP_NOZORDER | SWP_HIDEWINDOW);
    }
    SetWindowPos(nullptr, 0, 0, m_backgroundSize.cx, m_backgroundSize.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    SetBigProductIcon(m_hWnd, m_resources.GetModule());
    SetWindowText(u"Installer");
    SetFocus();
    CenterWindow();
    return 1;
}

// An id of 0 stands for no timer, so this can be called at any time, also twice in a row.
void CQVTrayProgressDialog::KillDownloadTimer() {
    if (m_downloadTimer == 0) return;
    KillTimer(m_downloadTimer);
    m_downloadTimer = 0;
}

// Moves the dialog to a new state: hide, choose the mode, lay out the buttons, rebuild the keys,
// show again. The event list matters only for the result states 15 and 16 and may be null, which
// counts as no events.
void CQVTrayProgressDialog::ModifyAndShowDialog(
    INT state, const CQVSerializableList<qvidl_framework_updates::QVInstallationEvent>* events) {
    // Any change of state ends the wait for a download. A caller that wants the timer has to start
    // it after this call.
    KillDownloadTimer();
    // Hidden during the changes, so the user does not see a page half rearranged.
    ShowWindow(SW_HIDE);
    QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"Modifying dialog to state: %d", state);
    HWND bar = GetDlgItem(1044);
    bool resultPage = false;
    BOOL restart = FALSE;
    switch (state) {
    case 2: case 3: case 4: case 5: case 8: case 9: case 10:
        SetProgressType(QVPT_PROGRESS);
        if (bar != nullptr) ::ShowWindow(bar, SW_SHOW);
        break;
    // States 15 and 16 both end on a result page; only 16 adds the choice to restart.
    case 15:
        resultPage = true;
        break;
    case 16:
        resultPage = true;
        restart = TRUE;
        break;
    case 17:
        SetProgressType(QVPT_FINISHERROR);
        if (bar != nullptr) ::ShowWindow(bar, SW_HIDE);
        break;
    case 24:
        SetProgressType(QVPT_FINISHERRORDOWNLOAD);
        if (bar != nullptr) ::ShowWindow(bar, SW_HIDE);
        break;
    default:
        // The page stays as it is, the restart page too.
        restart = m_restart;
        break;
    }
    if (resultPage) {
        if (bar != nullptr) ::ShowWindow(bar, SW_HIDE);
        bool warning = false, info = false;
        if (events != nullptr) {
            for (POSITION at = events->GetHeadPosition(); at != nullptr;) {
                const qvidl_framework_updates::QVInstallationEvent& event = events->GetNext(at);
                // The whole list is read and the order of events does not matter: types 2 and then
                // 1 set both flags, and the warning wins below.
                warning = warning || event.eventType == 0 || event.eventType == 1;
                info = info || event.eventType == 2;
            }
        }
        // The worst finding decides: warning, then info, and success only when neither was found.
        SetProgressType(warning ? QVPT_FINISHWARNING : info ? QVPT_FINISHINFO : QVPT_FINISHSUCCESS);
    }
    // A progress page starts without the detail line of an earlier run.
    if (m_progressType == QVPT_PROGRESS) m_progressLine2.clear();
    // Must be set before ShowButtons, which reads it to choose the captions, the messages and the
    // right-hand button.
    m_restart = restart;
    ShowButtons();
    // Has to follow ShowButtons, because only buttons shown at this moment get a key.
    RebuildAccelerators();
    SetFocus();
    SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    // No erasing: OnPaint draws the whole page over the old one, and erasing first would flicker.
    Invalidate(FALSE);
}

// Creates the button on first use and afterwards gives the same one a new message, caption and
// place. ShowButtons must already have set m_default, as the face depends on it.
void CQVTrayProgressDialog::PlaceButton(std::unique_ptr<CQVFixedWidthCaptionButton>& button, UINT caption,
                                        UINT message, int x) {
    if (button == nullptr) button = std::make_unique<CQVFixedWidthCaptionButton>(m_hWnd, m_resources.GetModule());
    button->SetClickMessage(message);
    // The face follows the default button; the caption follows the mode.
    const UINT normal = button.get() == DefaultButton() ? 1188 : 1174;
    button->LoadCaptionBitmaps(Text(caption).c_str(), true, normal, 1186, 1185, 1184, RGB(255, 0, 255));
    button->MoveTo(x, kButtonY);
}

// Lays out the buttons for the current mode. In state 17 retry stands at the right (428),
// uninstall beside it (304) and help at the left (18). State 15 needs no right button, so the
// primary one moves to 428.
void CQVTrayProgressDialog::ShowButtons() {
    const bool error = m_progressType == QVPT_FINISHERROR || m_progressType == QVPT_FINISHERRORDOWNLOAD;
    const bool progress = m_progressType == QVPT_PROGRESS;
    m_rightUsed = error || m_restart;
    // Every new page starts with the primary button as default. This comes before any PlaceButton
    // call, which picks the face by it.
    m_default = Slot::Primary;
    if (m_rightUsed) {
        m_rightMessage = error ? QV_WM_RETRYDOWNLOAD : QV_WM_PROGRESSRESTARTLATER;
        PlaceButton(m_right, error ? 341 : 266, m_rightMessage, 428);
    } else if (m_right != nullptr) {
        m_right->ShowWindow(SW_HIDE);
    }
    // While work is in progress there is nothing to choose, so the help and primary buttons are
    // hidden as well.
    if (progress) {
        if (m_help != nullptr) m_help->ShowWindow(SW_HIDE);
        if (m_primary != nullptr) m_primary->ShowWindow(SW_HIDE);
        return;
    }
    PlaceButton(m_help, 265, QV_WM_PROGRESSHELP, 18);
    UINT caption = 347;
    // The message for a plain result page, which differs between an update and a first
    // installation; an error or a restart replaces it below.
    m_primaryMessage = m_update.load() ? QV_WM_PROGRESSCLOSE : QV_WM_PROGRESSFINISH;
    if (error) {
        caption = 342;
        m_primaryMessage = QV_WM_UNINSTALL;
    } else if (m_restart) {
        caption = 267;
        m_primaryMessage = QV_WM_PROGRESSRESTARTNOW;
    }
    PlaceButton(m_primary, caption, m_primaryMessage, m_rightUsed ? 304 : 428);
}

// Null when the button in the default slot has not been created yet, as on a first progress page.
CQVFixedWidthCaptionButton* CQVTrayProgressDialog::DefaultButton() const {
    switch (m_default) {
    case Slot::Primary: return m_primary.get();
    case Slot::Right: return m_right.get();
    case Slot::Help: return m_help.get();
    }
    return nullptr;
}

// Reloads only the faces after the default has moved; captions and positions stay. Hidden buttons
// are skipped, since PlaceButton gives them a face when they are next needed.
void CQVTrayProgressDialog::ApplyButtonLooks() {
    for (CQVFixedWidthCaptionButton* button : {m_primary.get(), m_right.get(), m_help.get()}) {
        if (!IsShown(button)) continue;
        const UINT normal = button == DefaultButton() ? 1188 : 1174;
        button->ReloadBitmaps(true, normal, 1186, 1185, 1184, RGB(255, 0, 255));
    }
}

// Replaces the Alt-key table with one for the buttons now shown. The old table is destroyed first,
// and with no usable button the pointer stays null.
void CQVTrayProgressDialog::RebuildAccelerators() {
    if (m_accelerators != nullptr) ::DestroyAcceleratorTable(m_accelerators);
    m_accelerators = nullptr;
    std::vector<ACCEL> entries;
    const struct {
        CQVFixedWidthCaptionButton* button;
        WORD id;
    } order[] = {{m_right.get(), kRightId}, {m_help.get(), kHelpId}, {m_primary.get(), kPrimaryId}};
    for (const auto& o : order) {
        if (!IsShown(o.button) || !IsAsciiLetter(o.button->GetAccelerator())) {
            continue;
        }
        ACCEL entry;
        // Without FVIRTKEY the key is a character code, not a virtual key, so its case counts.
        entry.fVirt = FALT;
        // The help button has a fixed key, but it still needs a letter in its caption to get past
        // the check above.
        entry.key = o.id == kHelpId ? 0x68 : o.button->GetAccelerator();
        entry.cmd = o.id;
        entries.push_back(entry);
    }
    if (!entries.empty()) m_accelerators = ::CreateAcceleratorTableW(entries.data(), static_cast<int>(entries.size()));
}

LRESULT CQVTrayProgressDialog::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&) {
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"OnCommand - wParam: %d", static_cast<int>(LOWORD(wParam)));
    // A high word of 1 marks a command that comes from an accelerator; other commands are ignored.
    if (HIWORD(wParam) != 1) return 0;
    const struct {
        CQVFixedWidthCaptionButton* button;
        WORD id;
    } order[] = {{m_right.get(), kRightId}, {m_primary.get(), kPrimaryId}, {m_help.get(), kHelpId}};
    for (const auto& o : order) {
        if (o.button != nullptr && IsAsciiLetter(o.button->GetAccelerator()) && o.id == LOWORD(wParam)) {
            // Sends the message the button would send when clicked, so key and mouse take the same
            // path.
            SendMessage(o.button->GetClickMessage(), 0, 0);
            break;
        }
    }
    return 0;
}

// Sends the click message of the button in the default slot. At most one button matches, and with
// an empty slot nothing happens.
void CQVTrayProgressDialog::PressDefault() {
    for (CQVFixedWidthCaptionButton* button : {m_primary.get(), m_help.get()}) {
        if (button != nullptr && button == DefaultButton()) {
            SendMessage(button->GetClickMessage(), 0, 0);
            return;
        }
    }
    if (m_right != nullptr && m_right.get() == DefaultButton()) SendMessage(m_right->GetClickMessage(), 0, 0);
}

// Moves the default in a circle: primary, right, help and back to primary. When the right slot is
// unused it is left out, so the default never lands on a button that is not there.
void CQVTrayProgressDialog::MoveDefault() {
    switch (m_default) {
    case Slot::Primary: m_default = m_rightUsed ? Slot::Right : Slot::Help; break;
    case Slot::Right: m_default = Slot::Help; break;
    case Slot::Help: m_default = Slot::Primary; break;
    }
    ApplyButtonLooks();
    Invalidate(FALSE);
}

BOOL CQVTrayProgressDialog::PreTranslateMessage(MSG* message) {
    // The filter sees every message of the thread: only this dialog's own,
    // while it is shown, are its business.
    if (m_hWnd == nullptr || !IsWindowVisible() ||
        (message->hwnd != m_hWnd && !::IsChild(m_hWnd, message->hwnd))) {
        return FALSE;
    }
    // The dialog's own keys come before IsDialogMessageW, which would otherwise handle Alt
    // combinations itself.
    if (m_accelerators != nullptr && ::TranslateAcceleratorW(m_hWnd, m_accelerators, message)) return TRUE;
    // Acts on the release of the key: a key held down repeats its key-down message but is released
    // only once.
    if (message->message == WM_KEYUP && message->wParam == VK_RETURN) {
        PressDefault();
        return TRUE;
    }
    if (message->message == WM_KEYUP && message->wParam == VK_TAB) {
        // The progress page has no buttons to move between, but the key is still consumed.
        if (m_progressType != QVPT_PROGRESS) MoveDefault();
        return TRUE;
    }
    return ::IsDialogMessageW(m_hWnd, message);
}

LRESULT CQVTrayProgressDialog::OnButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
    // Pretends that the press hit the title bar, so the window can be dragged by its painted
    // surface.
    PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, lParam);
    SetFocus();
    return 0;
}

LRESULT CQVTrayProgressDialog::OnTimer(UINT, WPARAM, LPARAM, BOOL&) {
    // KillTimer does not remove a timer message already in the queue. The cleared id shows that
    // such a late one no longer counts.
    if (m_downloadTimer == 0) return 0;
    QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"DOWNLOAD FAILED - Timer expired");
    KillDownloadTimer();
    // State 24 is the download error page, from which the user can try again.
    ModifyAndShowDialog(24, nullptr);
    return 0;
}

// Posts and does not wait for the main window. Without a main window the message is dropped.
void CQVTrayProgressDialog::PostToMainWindow(UINT message) {
    if (CQVTrayMainDialog* main = CQVTrayMainDialog::Instance()) {
        if (main->m_hWnd != nullptr) ::PostMessageW(main->m_hWnd, message, 0, 0);
    }
}

// One handler for the buttons that end the dialog's part: it hides the window and passes on the
// matching message. Restart now, for instance, becomes QV_WM_PROGRESSDIALOGREBOOT, and the main
// window does the rest.
LRESULT CQVTrayProgressDialog::OnHideAndTell(UINT message, WPARAM, LPARAM, BOOL&) {
    UINT tell = 0;
    switch (message) {
    case QV_WM_PROGRESSCLOSE: tell = QV_WM_PROGRESSDIALOGCLOSING; break;
    case QV_WM_PROGRESSRESTARTNOW: tell = QV_WM_PROGRESSDIALOGREBOOT; break;
    case QV_WM_PROGRESSRESTARTLATER: tell = QV_WM_PROGRESSDIALOGACTION2; break;
    case QV_WM_PROGRESSFINISH: tell = QV_WM_PROGRESSDIALOGACTION11; break;
    case QV_WM_PROGRESSSIGNIN:
        QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"Showing Sign In Dialog");
        tell = QV_WM_SHOWLOGINFROMPROGRESS;
        break;
    default: break;
    }
    ShowWindow(SW_HIDE);
    PostToMainWindow(tell);
    return 0;
}

LRESULT CQVTrayProgressDialog::OnHelp(UINT, WPARAM, LPARAM, BOOL&) {
    // What the main window's help command does: ask the service for the
    // help address and open it.
    if (CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance()) listener->SendDispatcherAction(204, u"");
    return 0;
}

LRESULT CQVTrayProgressDialog::OnPluginText(UINT, WPARAM, LPARAM lParam, BOOL&) {
    // The message hands over the string, which the sender must have made with new and must not
    // touch again. A null one leaves the text as it was.
    std::unique_ptr<CStringW> text(reinterpret_cast<CStringW*>(lParam));
    if (text != nullptr) m_pluginText = text->GetString();
    InvalidateRect(&m_statusRect, FALSE);
    return 0;
}

LRESULT CQVTrayProgressDialog::OnInstallProgress(UINT, WPARAM, LPARAM lParam, BOOL&) {
    // Ownership is taken before any check, so an update that is turned away is freed too.
    std::unique_ptr<CQVInstallProgressUpdate> update(reinterpret_cast<CQVInstallProgressUpdate*>(lParam));
    // Posted updates may come late: one older than the last accepted is dropped, one of the same
    // time still counts. Once a result page is up, progress no longer changes anything.
    if (update == nullptr || update->timestamp < m_lastTimestamp || m_progressType != QVPT_PROGRESS) return 0;
    const std::u16string& status = update->status;
    // Keeps the end of a long status, its last 45 characters: of 60 the first 15 go.
    m_progressLine1 = status.size() > 45 ? status.substr(status.size() - 45) : status;
    m_progressLine2 = update->detail;
    if (m_backgroundSize.cx > 0) {
        // The text starts at 110 and stays 10 clear of the right edge, as in DrawPage; a page 640
        // wide leaves 520.
        const int limit = m_backgroundSize.cx - 120;
        HDC screen = ::GetDC(nullptr);
        {
            // Must be gone before the screen DC is released, hence the scope of its own.
            Gdiplus::Graphics graphics(screen);
            const Gdiplus::Font font(u"Ariel", CQVTrayUtilities::ScaleFontSize(10.0f), Gdiplus::FontStyleRegular,
                                     Gdiplus::UnitPoint);
            // Drops leading folders until the line fits: C:\Programs\App\a.dll becomes
            // Programs\App\a.dll, then App\a.dll, then a.dll. Each round shortens the text or
            // leaves the loop, so it always ends.
            for (;;) {
                Gdiplus::RectF bounds;
                graphics.MeasureString(m_progressLine2.c_str(), -1, &font, Gdiplus::PointF(0, 0), &bounds);
                if (static_cast<int>(std::ceil(bounds.Width)) <= limit) break;
                const std::size_t slash = m_progressLine2.find(u'\\');
                // Without a backslash nothing more can go: the text stays.
                if (slash == std::u16string::npos) break;
                m_progressLine2.erase(0, slash + 1);
            }
        }
        ::ReleaseDC(nullptr, screen);
    }
    m_lastTimestamp = update->timestamp;
    m_percent = update->percent;
    if (HWND bar = GetDlgItem(1044)) ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(m_percent), 0);
    // Only the status area is redrawn. DrawPage sets this rectangle when it paints a progress
    // page.
    InvalidateRect(&m_statusRect, FALSE);
    return 0;
}

LRESULT CQVTrayProgressDialog::OnModifyAndShowDialog(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    // The list passes to this handler and is freed on return; ModifyAndShowDialog only reads it.
    std::unique_ptr<CQVSerializableList<qvidl_framework_updates::QVInstallationEvent>> events(
        reinterpret_cast<CQVSerializableList<qvidl_framework_updates::QVInstallationEvent>*>(lParam));
    ModifyAndShowDialog(static_cast<INT>(wParam), events.get());
    return 0;
}

// Goes back to the progress page and asks the service for the download again. The timer limits the
// wait: if no new state arrives in time, OnTimer brings up the error page.
LRESULT CQVTrayProgressDialog::OnRetryDownload(UINT, WPARAM, LPARAM, BOOL&) {
    QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"Attempting to retry the download...");
    ModifyAndShowDialog(8, nullptr);
    KillDownloadTimer();
    // Started only after ModifyAndShowDialog, which kills any running download timer.
    m_downloadTimer = SetTimer(kDownloadTimer, kDownloadLimitMs);
    if (m_interop != nullptr) {
        qvidl_framework::ActionBrokerProxy broker(m_interop, CQVRemoteObject(u"ActionBroker", u"Server"));
        const CQVRemoteObject licence(u"LicenseManager", u"Server");
        const CQVSerializableList<qvidl_framework::DataValuePackage> none;
        broker.RequestActionWithData(&licence, &licence, 2, none);
    }
    return 0;
}

// Hides the dialog and tells the main window first, then looks up the registered uninstall command
// and starts it. If the key or the value cannot be read, the dialog stays hidden and only the log
// says why.
LRESULT CQVTrayProgressDialog::OnUninstall(UINT, WPARAM, LPARAM, BOOL&) {
    ShowWindow(SW_HIDE);
    PostToMainWindow(QV_WM_PROGRESSDIALOGCLOSING);
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvel Software",
                        0, KEY_READ, &key) != ERROR_SUCCESS) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Unable to open uninstall registry key");
        return 0;
    }
    // One unit more than the value may fill, so the text always ends.
    WCHAR command[513] = {};
    // In bytes, as the registry call expects, and one character less than the buffer holds.
    DWORD bytes = 512 * sizeof(WCHAR);
    DWORD type = 0;
    const LSTATUS status =
        ::RegQueryValueExW(key, u"UninstallString", nullptr, &type, reinterpret_cast<BYTE*>(command), &bytes);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Unable to get uninstall command line");
        return 0;
    }
    // The registry does not promise a terminator. The call has set bytes to the stored size: 42
    // bytes end the text at index 21, and a full 1024 at 512, the last element.
    command[std::min<DWORD>(bytes / sizeof(WCHAR), 512)] = 0;
    LaunchApp(command);
    return 0;
}

// Draws all the text of the page at fixed places that match the background bitmap. The title,
// version and footer appear in every mode; the middle depends on the mode, m_restart and m_update.
void CQVTrayProgressDialog::DrawPage(Gdiplus::Graphics& graphics, const RECT& client) {
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    Gdiplus::StringFormat format;
    format.SetTrimming(Gdiplus::StringTrimmingWord);
    const Gdiplus::Font title(u"Ariel", CQVTrayUtilities::ScaleFontSize(14.0f), Gdiplus::FontStyleBold,
                              Gdiplus::UnitPoint);
    const Gdiplus::Font body(u"Ariel", CQVTrayUtilities::ScaleFontSize(9.0f), Gdiplus::FontStyleRegular,
                             Gdiplus::UnitPoint);
    const Gdiplus::SolidBrush white(Gdiplus::Color(255, 255, 255));
    const Gdiplus::SolidBrush grey(Gdiplus::Color(51, 51, 51));
    const Gdiplus::SolidBrush purple(Gdiplus::Color(72, 51, 107));
    // Two helpers: this one draws from a point without wrapping, the next one wraps the text
    // inside a rectangle.
    auto at = [&](const std::u16string& text, const Gdiplus::Font& font, const Gdiplus::Brush& brush, float x,
                  float y) { graphics.DrawString(text.c_str(), -1, &font, Gdiplus::PointF(x, y), &format, &brush); };
    auto in = [&](const std::u16string& text, const Gdiplus::Font& font, const Gdiplus::Brush& brush, float x,
                  float y, float w, float h) {
        graphics.DrawString(text.c_str(), -1, &font, Gdiplus::RectF(x, y, w, h), &format, &brush);
    };
    at(m_windowTitle, title, white, 158, 16);
    if (m_progressType == QVPT_PROGRESS) {
        at(m_companyName, title, purple, 110, 80);
        at(m_statusLabel, body, grey, 110, 160);
        // Remembered in a member so that the progress handlers can invalidate just this area.
        m_statusRect = RECT{110, 179, client.right - 10, 220};
        const auto w = static_cast<float>(m_statusRect.right - m_statusRect.left);
        const auto h = static_cast<float>(m_statusRect.bottom - m_statusRect.top);
        if (!m_progressLine1.empty()) in(m_progressLine1, body, grey, 110, 179, w, h);
        // The detail line sits 21 pixels below the status, which therefore has room for one line
        // only.
        if (!m_progressLine2.empty()) in(m_progressLine2, body, grey, 110, 200, w, h);
    } else {
        const bool error = m_progressType == QVPT_FINISHERROR || m_progressType == QVPT_FINISHERRORDOWNLOAD;
        // The first match wins: an error comes before a restart, a restart before an update, and a
        // plain installation is what remains.
        const UINT heading = error ? 248 : m_restart ? 249 : m_update.load() ? 367 : 340;
        at(Text(heading), title, purple, 110, 80);
        // The restart page has three parts: a text at 140, a second heading at 240 and a further
        // text at 270.
        if (m_restart) {
            in(qv::tray::FillFirstPlaceholder(Text(345), m_companyName), body, grey, 110, 140, 370, 260);
            in(Text(346), title, purple, 110, 240, 370, 160);
            in(qv::tray::FillFirstPlaceholder(Text(348), m_companyName), body, grey, 110, 270, 370, 130);
        } else if (m_progressType == QVPT_FINISHERRORDOWNLOAD) {
            in(u"There was an error downloading neccessary files.  Please check your internet connection and try "
               u"again.",
               body, grey, 110, 179, 370, 221);
        } else if (m_progressType == QVPT_FINISHERROR) {
            in(qv::tray::FillFirstPlaceholder(Text(337), Text(336)), body, grey, 110, 179, 370, 221);
        } else {
            in(Text(m_update.load() ? 368 : 344), body, grey, 110, 140, 370, 260);
        }
    }
    at(m_versionLabel + u" " + m_version, body, grey, 110, 120);
    at(m_footer, body, grey, 10, 400);
}

LRESULT CQVTrayProgressDialog::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(&paint);
    if (m_resources.GetModule() == nullptr) {
        // BeginPaint needs its EndPaint on this path too, and before Quit destroys the window.
        EndPaint(&paint);
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"ProductResource file not found. Exiting progress dialog.");
        Quit();
        return E_FAIL;
    }
    // Loaded at the first paint and kept for the later ones.
    if (m_background == nullptr) LoadBitmaps();
    if (dc != nullptr) {
        RECT client{};
        GetClientRect(&client);
        // The page is put together in memory and then copied in one go, which avoids flicker. The
        // background has to come first, since it covers the whole page.
        PaintDoubleBuffered(dc, client, [&](HDC memory) {
            DrawBitmapAt(memory, m_background, 0, 0);
            DrawBitmapAt(memory, m_banner, 330, 7);
            DrawBitmapAt(memory, m_picture, 31, 63);
            Gdiplus::Graphics graphics(memory);
            DrawPage(graphics, client);
        });
    }
    EndPaint(&paint);
    return 0;
}
