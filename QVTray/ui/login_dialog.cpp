/*
 * Collects a user name and password, hands them to the login object and waits for one of three
 * endings: a posted result, a timeout or a cancel. Buttons, the Enter key and clicks on the
 * painted caption are all turned into the same private messages, so each action has one handler.
 * m_waiting is true only during an attempt and makes late results and timeouts harmless; m_closing
 * is set once and blocks further attempts. A failure grows the window by an error line, while
 * success or cancel posts the outcome to the main window, which destroys the dialog.
 */
#include "ui/login_dialog.h"

#include <array>

#include "core/alert_listener.h"
#include "core/login_object.h"
#include "logging/qv_log.h"
#include "ui/buttons/caption_buttons.h"
#include "ui/dialog_base.h"
#include "ui/login_dialog_images.h"
#include "ui/main_dialog.h"
#include "ui/text_button.h"
#include "utilities/qv_product_resources.h"
#include "win/desktop.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/input.h"
#include "win/message.h"
#include "win/resource.h"

namespace {

constexpr char kClass[] = "CQVTrayLoginDialog";
constexpr int kUserField = 1019;
constexpr int kPasswordField = 1020;
// Both edit fields share this column and size; with tops at 107 and 160 they cover y 107 to 133
// and 160 to 186.
constexpr int kFieldX = 22;
constexpr int kFieldWidth = 310;
constexpr int kFieldHeight = 26;

// Sign In and Cancel: middle tile, left cap and right cap, each normal, hot,
// pressed and disabled.
constexpr UINT kCaptionButtonImages[12] = {1197, 1196, 1198, 1194, 1193, 1195, 1200, 1199, 1189, 1191, 1190, 1192};
constexpr UINT kBoxTicked = 1167;
constexpr UINT kBoxClear = 1165;

// Gives a button window its dialog control id.
void Tag(HWND button, int id) {
    // The id matters because the dialog manager reports a button by it in WM_COMMAND, and
    // OnCommand sends that id on as a message.
    if (button != nullptr) ::SetWindowLongPtrW(button, GWLP_ID, id);
}

// Left and top edges count as inside, right and bottom edges do not.
bool Inside(const RECT& rect, POINT point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

// A window timer repeats until killed, so it is stopped at its first tick. The timeout is posted
// and takes its turn in the queue; OnTimeout then checks whether it still matters.
void CALLBACK SignInTimerProc(HWND window, UINT, UINT_PTR timerId, DWORD) {
    ::KillTimer(window, timerId);
    ::PostMessageW(window, QV_WM_LOGINTIMEOUT, 0, 0);
}

}  // namespace

CQVTrayLoginDialog::CQVTrayLoginDialog() : m_images(std::make_unique<Images>()) {}

// Defined here, where the types that the header only declares are complete, as unique_ptr needs
// that to delete them.
CQVTrayLoginDialog::~CQVTrayLoginDialog() = default;

// Made on first use and then kept, so every text and image comes from the same module handle.
HMODULE CQVTrayLoginDialog::ResourceModule() {
    if (m_resources == nullptr) m_resources = std::make_unique<CQVProductResources>(0);
    return m_resources->GetModule();
}

// Holds up to 1023 characters plus the terminator; a missing string gives an empty text, which is
// drawn as nothing.
CStringW CQVTrayLoginDialog::LoadText(UINT id) {
    std::array<WCHAR, 1024> buffer{};
    const int length = ::LoadStringW(ResourceModule(), id, buffer.data(), static_cast<int>(buffer.size()));
    return length > 0 ? CStringW(buffer.data(), length) : CStringW();
}

// Gives the window Tab and Enter handling. Enter becomes a WM_COMMAND with the default id, which
// OnInitDialog sets to the sign-in message.
BOOL CQVTrayLoginDialog::PreTranslateMessage(MSG* message) { return ::IsDialogMessageW(m_hWnd, message); }

LRESULT CQVTrayLoginDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    m_layout = qvtray::LoginLayout::For(false);
    CQVTrayLoginObject* login = CQVTrayLoginObject::Instance();
    // Read before LoadButtons, because the checkbox picks its image from this flag.
    m_rememberMe = login != nullptr && login->HasFlags(CQVTrayLoginObject::kRememberMe);
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Remember me from repository: %d", m_rememberMe ? 1 : 0);

    m_images->Load(ResourceModule());
    LoadButtons();
    LoadTexts();
    // Needs the buttons made by LoadButtons; until this call the two captioned buttons and the
    // link have no position.
    PlaceControls();
    // The limit of 100 characters matches the buffers in OnSignIn, so typed text is not cut when
    // it is read.
    for (int id : {kUserField, kPasswordField}) ::SendMessageW(GetDlgItem(id), EM_LIMITTEXT, kFieldLimit, 0);

    CStringW user, password;
    // Fills in what the login object holds. The focus then goes to the user field if the name is
    // empty, otherwise to the password.
    if (login != nullptr) login->GetPluginUsernameAndPassword(user, password);
    SetDlgItemText(kUserField, user);
    SetDlgItemText(kPasswordField, password);
    ::SetFocus(GetDlgItem(user.IsEmpty() ? kUserField : kPasswordField));

    ModifyStyle(0, WS_SYSMENU);
    // The layered style must be present before the colour key is set below; the key makes pure
    // magenta pixels transparent, which gives the window its shape.
    ModifyStyleEx(0, WS_EX_LAYERED);
    if (HMODULE module = ResourceModule(); module != nullptr) {
        HICON icon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(2019), IMAGE_ICON,
                                                     ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), 0));
        if (icon != nullptr) SetIcon(icon, TRUE);
    }
    ::SendMessageW(m_hWnd, DM_SETDEFID, QV_WM_LOGINSIGNIN, 0);
    SetWindowText(u"Sign In");
    ::SetLayeredWindowAttributes(m_hWnd, RGB(255, 0, 255), 0, LWA_COLORKEY);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, m_layout.width, m_layout.height, SWP_NOMOVE | SWP_SHOWWINDOW);
    // The owner, the main window, is hidden: the screen is the reference.
    CenterWindow(::GetDesktopWindow());
    // The focus was set by hand.
    return FALSE;
}

void CQVTrayLoginDialog::LoadButtons() {
    HMODULE module = ResourceModule();
    m_closeButton = MakeCloseButton(m_hWnd, module, QV_WM_LOGINCANCEL, 325, 5);
    // Posts the same message as Cancel but has its own id, so that the two controls can be told
    // apart.
    if (m_closeButton != nullptr) Tag(m_closeButton->m_hWnd, kCloseButton);

    // The rows hold references to the members, so the loop fills m_signInButton and m_cancelButton
    // themselves.
    const struct {
        std::unique_ptr<CQVBitmapCaptionButton>& button;
        const char16_t* caption;
        UINT message;
    } captioned[] = {
        {m_signInButton, u"Sign In", QV_WM_LOGINSIGNIN},
        {m_cancelButton, u"Cancel", QV_WM_LOGINCANCEL},
    };
    for (const auto& c : captioned) {
        c.button = std::make_unique<CQVBitmapCaptionButton>(m_hWnd, module);
        c.button->SetClickMessage(c.message);
        c.button->LoadCaptionBitmaps(c.caption, true, kCaptionButtonImages);
        Tag(c.button->m_hWnd, static_cast<int>(c.message));
    }
    MakeRememberMeBox();

    m_accountLink = std::make_unique<CQVTextButton>(m_hWnd, module);
    m_accountLink->SetClickMessage(QV_WM_LOGINACCOUNTLINK);
    m_accountLink->Create(LoadText(150), RGB(182, 167, 200), RGB(218, 210, 227), RGB(182, 167, 200),
                          RGB(182, 167, 200));
    Tag(m_accountLink->m_hWnd, kAccountLink);
}

// Replaces the whole button, so position and enabled state have to be set again here; OnRememberMe
// does not call PlaceControls.
void CQVTrayLoginDialog::MakeRememberMeBox() {
    m_rememberMeBox = std::make_unique<CQVBitmapButton>(m_hWnd, ResourceModule());
    m_rememberMeBox->SetClickMessage(QV_WM_LOGINREMEMBERME);
    m_rememberMeBox->LoadBitmapsAndSize(true, m_rememberMe ? kBoxTicked : kBoxClear, 0, 0, 0);
    Tag(m_rememberMeBox->m_hWnd, kRememberMeBox);
    m_rememberMeBox->MoveTo(kFieldX, m_layout.rememberMeY);
    // A click on the painted caption can toggle the flag during an attempt, and the new box must
    // then be disabled like the one it replaces.
    if (m_waiting) m_rememberMeBox->Enable(false);
}

void CQVTrayLoginDialog::LoadTexts() {
    m_title = LoadText(128);
    m_userLabel = LoadText(148);
    m_passwordLabel = LoadText(149);
    m_rememberMeCaption = LoadText(151);
    m_note = LoadText(349);
}

// Runs at start and again when the error line appears. The fields and the close button stay put;
// the rest takes its y from m_layout, which must be updated first.
void CQVTrayLoginDialog::PlaceControls() {
    for (const auto& [id, y] : {std::pair{kUserField, 107}, std::pair{kPasswordField, 160}}) {
        ::SetWindowPos(GetDlgItem(id), nullptr, kFieldX, y, kFieldWidth, kFieldHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    const struct {
        CQVQuadStateButton* button;
        int x, y;
    } places[] = {
        {m_accountLink.get(), kFieldX, m_layout.accountLinkY},
        {m_rememberMeBox.get(), kFieldX, m_layout.rememberMeY},
        {m_signInButton.get(), 186, m_layout.buttonsY},
        {m_cancelButton.get(), 266, m_layout.buttonsY},
        {m_closeButton.get(), 325, 5},
    };
    for (const auto& place : places)
        if (place.button != nullptr) place.button->MoveTo(place.x, place.y);
}

// --- Mouse, keys and commands ------------------------------------------------------------------

LRESULT CQVTrayLoginDialog::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // The caption is painted, so its clicks reach the dialog. A press elsewhere acts as one on a
    // title bar, which lets this borderless window be dragged.
    if (!Inside(m_layout.rememberMeCaption, point)) {
        ::PostMessageW(m_hWnd, WM_NCLBUTTONDOWN, HTCAPTION, lParam);
    }
    return 0;
}

LRESULT CQVTrayLoginDialog::OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&) {
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // The toggle happens on release, through the same message as the box itself.
    if (Inside(m_layout.rememberMeCaption, point)) ::SendMessageW(m_hWnd, QV_WM_LOGINREMEMBERME, 0, 0);
    return 0;
}

// Other keys are marked as not handled and go on to the default processing.
LRESULT CQVTrayLoginDialog::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
    if (wParam != VK_RETURN) {
        handled = FALSE;
        return 0;
    }
    ::SendMessageW(m_hWnd, QV_WM_LOGINSIGNIN, 0, 0);
    return 0;
}

// Notifications with a non-zero high word, such as an edit field reporting a change, are dropped;
// otherwise typing would send the field's id as a message. Since the id travels in the low word,
// these messages must fit in 16 bits.
LRESULT CQVTrayLoginDialog::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&) {
    // Buttons and the dialog manager's default command arrive as commands;
    // each id is the message it stands for. Escape's IDCANCEL becomes
    // message 2, which the dialog swallows.
    if (HIWORD(wParam) == 0) {
        ::SendMessageW(m_hWnd, LOWORD(wParam), 0, 0);
    }
    return 0;
}

// --- Sign-in ---------------------------------------------------------------------------------------

LRESULT CQVTrayLoginDialog::OnSignIn(UINT, WPARAM, LPARAM, BOOL&) {
    if (m_closing) return 0;
    // One more than the field limit, for the terminator.
    std::array<WCHAR, kFieldLimit + 1> user{}, password{};
    GetDlgItemText(kUserField, user.data(), static_cast<int>(user.size()));
    GetDlgItemText(kPasswordField, password.data(), static_cast<int>(password.size()));
    m_userName = user.data();
    m_password = password.data();
    // Refused before anything starts: no timer runs and the controls stay enabled.
    if (m_userName.IsEmpty() || m_password.IsEmpty()) {
        ShowErrorLine(191);
        return E_FAIL;
    }
    CQVTrayLoginObject* login = CQVTrayLoginObject::Instance();
    // The dialog is passed along because the result is posted back to it. Without a login object
    // the timer still starts, and the user sees the timeout error after 15 seconds.
    if (login != nullptr) login->Login(m_userName, m_password, m_rememberMe, this, false);
    // The member copy of the password is dropped once it has been handed over.
    m_password.Empty();
    ::SetTimer(m_hWnd, kSignInTimer, kSignInTimeoutMs, SignInTimerProc);
    SetWaiting(true);
    return 0;
}

// The close button is left out on purpose of keeping a way out: during an attempt it can still
// cancel, while Cancel itself is disabled.
void CQVTrayLoginDialog::SetWaiting(bool waiting) {
    m_waiting = waiting;
    for (CQVQuadStateButton* button : {static_cast<CQVQuadStateButton*>(m_signInButton.get()),
                                       static_cast<CQVQuadStateButton*>(m_cancelButton.get()),
                                       static_cast<CQVQuadStateButton*>(m_rememberMeBox.get())}) {
        if (button != nullptr) button->Enable(!waiting);
    }
    for (int id : {kUserField, kPasswordField}) ::EnableWindow(GetDlgItem(id), waiting ? FALSE : TRUE);
}

// A non-zero wParam means success; lParam carries the string id to show after a failure.
LRESULT CQVTrayLoginDialog::OnResult(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    // A result for an attempt the dialog no longer waits for (cancelled,
    // timed out) changes nothing.
    if (m_waiting && !m_closing) ShowSignInState(wParam != 0, static_cast<UINT>(lParam));
    return 0;
}

LRESULT CQVTrayLoginDialog::OnTimeout(UINT, WPARAM, LPARAM, BOOL&) {
    // A timeout may already be in the queue when the result arrives; by then m_waiting is false
    // and it is ignored.
    if (!m_waiting || m_closing) return 0;
    ShowSignInState(false, 238);
    // The user was told it failed: an answer that comes later signs nobody on.
    if (CQVTrayLoginObject* login = CQVTrayLoginObject::Instance(); login != nullptr) login->EndLogin();
    return 0;
}

// Waiting ends first, so a second result for the same attempt is ignored by OnResult.
void CQVTrayLoginDialog::ShowSignInState(bool succeeded, UINT stringId) {
    SetWaiting(false);
    ::KillTimer(m_hWnd, kSignInTimer);
    if (succeeded) {
        m_errorText.Empty();
        Close(true);
        return;
    }
    ShowErrorLine(stringId);
}

void CQVTrayLoginDialog::ShowErrorLine(UINT stringId) {
    m_errorText = LoadText(stringId);
    // The window grows only at the first error and stays that size; later errors just replace the
    // text. Its top left corner does not move.
    if (!m_errorShown) {
        m_errorShown = true;
        m_layout = qvtray::LoginLayout::For(true);
        PlaceControls();
        RECT rect{};
        GetWindowRect(&rect);
        ::SetWindowPos(m_hWnd, HWND_TOPMOST, rect.left, rect.top, m_layout.width, m_layout.height, SWP_SHOWWINDOW);
    }
    // No erase is needed, as OnPaint copies a full buffer over the client area.
    Invalidate(FALSE);
}

void CQVTrayLoginDialog::Close(bool succeeded) {
    // Makes closing happen once, so the main window gets one closing message even if Cancel is
    // pressed again before the dialog is destroyed.
    if (m_closing) return;
    m_closing = true;
    ::KillTimer(m_hWnd, kSignInTimer);
    RECT from{};
    GetWindowRect(&from);
    RECT desktop{};
    ::GetWindowRect(::GetDesktopWindow(), &desktop);
    // An empty rectangle in the bottom right corner, {1920, 1080, 1920, 1080} on a 1920 by 1080
    // screen, so the caption appears to shrink into it.
    const RECT to{desktop.right, desktop.bottom, desktop.right, desktop.bottom};
    ::DrawAnimatedRects(m_hWnd, IDANI_CAPTION, &from, &to);
    // The owner is the main window; it destroys the dialog.
    HWND mainWindow = ::GetWindow(m_hWnd, GW_OWNER);
    if (mainWindow == nullptr && CQVTrayMainDialog::Instance() != nullptr) {
        mainWindow = CQVTrayMainDialog::Instance()->m_hWnd;
    }
    if (mainWindow != nullptr) ::PostMessageW(mainWindow, QV_WM_LOGINDIALOGCLOSING, succeeded ? 1 : 0, 0);
}

LRESULT CQVTrayLoginDialog::OnCancel(UINT, WPARAM, LPARAM, BOOL&) {
    // Clears the waiting state before the login is ended, so a result already posted is ignored.
    SetWaiting(false);
    Close(false);
    if (CQVTrayLoginObject* login = CQVTrayLoginObject::Instance(); login != nullptr) login->EndLogin();
    return 0;
}

LRESULT CQVTrayLoginDialog::OnRememberMe(UINT, WPARAM, LPARAM, BOOL&) {
    // Only the dialog's flag changes; it reaches the login object with the next Login call.
    m_rememberMe = !m_rememberMe;
    MakeRememberMeBox();
    return 0;
}

LRESULT CQVTrayLoginDialog::OnAccountLink(UINT, WPARAM, LPARAM, BOOL&) {
    // Without a listener the click does nothing.
    if (CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance(); listener != nullptr) {
        listener->SendDispatcherAction(CQVTrayLoginObject::IsToolbarInstalled() ? 209 : 207, u"");
    }
    return 0;
}

LRESULT CQVTrayLoginDialog::OnDispatcherLink(UINT, WPARAM, LPARAM, BOOL&) {
    if (CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance(); listener != nullptr) {
        listener->SendDispatcherAction(201, u"");
    }
    return 0;
}
