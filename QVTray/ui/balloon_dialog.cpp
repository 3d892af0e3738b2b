/*
 * Drives one notification window from the moment its item is set until it has faded out.
 * SetInfoAlert or UpdateLongOperation stores the item and may run before the window exists;
 * OnInitDialog then places the window, builds the buttons from that state and starts the timers.
 * OnTimer turns timer ticks into posted messages, and OnBalloonMessage handles these together with
 * the button clicks. A click or an expiry goes through HandleActionItem, which sends the answer,
 * or straight to StartFade; FadeStep then lowers the opacity and ends in Close. Who takes the
 * window down depends on the constructor used.
 */
#include "ui/balloon_dialog.h"

#include <algorithm>
#include <climits>

#include "core/alert_listener.h"
#include "core/long_operation_handler.h"
#include "core/tray_utilities.h"
#include "logging/qv_log.h"
#include "ui/dialog_base.h"
#include "win/clock.h"
#include "win/desktop.h"
#include "win/resource.h"

namespace {

constexpr char kClass[] = "CQVTrayBalloonDialog";
// Colour key of the layered window: pixels of exactly this colour are transparent.
constexpr COLORREF kKey = RGB(255, 0, 255);
constexpr COLORREF kLink = RGB(15, 95, 159);
// Posted to the notify window, so it lies outside the range that the message map routes to
// OnBalloonMessage.
constexpr UINT kClosing = WM_USER + 110;
// This and the next four values must stay within WM_USER+151 to WM_USER+191, the range in the
// message map, or OnBalloonMessage will not receive them. kFirstItem takes three consecutive
// values, one for each link slot.
constexpr UINT kCloseClicked = WM_USER + 152;
constexpr UINT kAnimationTick = WM_USER + 153;
constexpr UINT kExpiryTick = WM_USER + 154;
constexpr UINT kFadeTick = WM_USER + 155;
constexpr UINT kFirstItem = WM_USER + 156;
// The longest period a window timer takes.
constexpr LONGLONG kTimerMaximumMs = 0x7FFFFFFF;

// Decides whether the animation timer is started.
bool Busy(const qvidl_framework::QVLongOperation& operation) {
    return !CQVLongOperationHandler::HasEnded(operation.state);
}

// Walks the list from its head. An index past the end gives an empty string, so callers can ask
// for optional texts without checking the count first.
std::u16string StringAt(const CQVSerializableList<CStringW>& list, int index) {
    int i = 0;
    for (POSITION at = list.GetHeadPosition(); at != nullptr; ++i) {
        const CStringW& text = list.GetNext(at);
        if (i == index) return text.GetString();
    }
    return {};
}

}  // namespace

CQVTrayBalloonDialog::CQVTrayBalloonDialog(bool modal) : m_modal(modal), m_resources(0) { Construct(); }

// Leaves m_modal false, so with a window to notify, Close posts a message and leaves the balloon
// standing.
CQVTrayBalloonDialog::CQVTrayBalloonDialog(HWND notify) : m_notify(notify), m_resources(0) { Construct(); }

void CQVTrayBalloonDialog::Construct() {
    m_kind = kAlert;
    m_autoHandle = true;
    m_alertType = 1;
    m_templateType = 0;
    m_defaultAction = 0;
    m_expires = 0;
    m_responded = false;
    m_actionCount = 0;
    m_animationFrame = 0;
}

CQVTrayBalloonDialog::~CQVTrayBalloonDialog() {
    for (auto& link : m_links) link.reset();
    ReleaseImages();
    // The window may already be gone, for instance after EndDialog, so timers and window are
    // touched only if the handle is still valid.
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) {
        KillTimer(kAnimationTimer);
        KillTimer(kExpiryTimer);
        KillTimer(kFadeTimer);
        // The window must not outlive the object its messages reach.
        DestroyWindow();
    }
    m_close.reset();
    ReleaseFontsAndBrushes();
    if (m_region != nullptr) ::DeleteObject(m_region);
    CQVTrayAlertHolderWindow::Attach(nullptr);
}

// Runs again for each new item, so the old objects are released first to avoid leaking them.
void CQVTrayBalloonDialog::MakeFontsAndBrushes() {
    ReleaseFontsAndBrushes();
    m_titleFont = new Gdiplus::Font(u"Arial", CQVTrayUtilities::ScaleFontSize(12.0f), Gdiplus::FontStyleBold,
                                    Gdiplus::UnitPoint);
    m_textFont = new Gdiplus::Font(u"Arial", CQVTrayUtilities::ScaleFontSize(9.0f), Gdiplus::FontStyleRegular,
                                   Gdiplus::UnitPoint);
    m_blue = new Gdiplus::SolidBrush(Gdiplus::Color(0, 52, 154));
    m_grey = new Gdiplus::SolidBrush(Gdiplus::Color(57, 57, 57));
}

// The pointers are cleared because this runs repeatedly and OnPaint tests the fonts for null
// before drawing.
void CQVTrayBalloonDialog::ReleaseFontsAndBrushes() {
    delete m_titleFont;
    delete m_textFont;
    delete m_blue;
    delete m_grey;
    m_titleFont = nullptr;
    m_textFont = nullptr;
    m_blue = nullptr;
    m_grey = nullptr;
}

// A GDI+ bitmap made from a stream may still read from it, so the bitmap is deleted before the
// memory block that came with it. Keep this order wherever m_icon or m_frame is replaced.
void CQVTrayBalloonDialog::ReleaseImages() {
    if (m_background != nullptr) ::DeleteObject(m_background);
    m_background = nullptr;
    delete m_icon;
    if (m_iconMemory != nullptr) ::GlobalFree(m_iconMemory);
    m_icon = nullptr;
    m_iconMemory = nullptr;
    delete m_frame;
    if (m_frameMemory != nullptr) ::GlobalFree(m_frameMemory);
    m_frame = nullptr;
    m_frameMemory = nullptr;
}

// Chooses the icon by alert type; type 5 goes by its template type instead. For example, type 5
// with template type 7 gets 1122, the same picture as type 2. Long operations and all other cases
// get 1124. m_kind, m_alertType and m_templateType must therefore be set before this call.
void CQVTrayBalloonDialog::LoadIcon() {
    delete m_icon;
    if (m_iconMemory != nullptr) ::GlobalFree(m_iconMemory);
    m_icon = nullptr;
    m_iconMemory = nullptr;
    UINT id = 1124;
    if (m_kind == kAlert) {
        switch (m_alertType) {
        case 2: id = 1122; break;
        case 3: id = 1121; break;
        case 4: id = 1125; break;
        case 5: id = m_templateType == 6 ? 1121 : m_templateType == 7 ? 1122 : 1124; break;
        default: break;
        }
    }
    CQVProductResources::LoadPngStream(id, u"PNG", m_resources.GetModule(), &m_icon, &m_iconMemory);
}

// Also drops the current animation frame, which the next paint or animation tick loads again.
// Without a resource module the background stays null, and OnPaint then draws nothing.
void CQVTrayBalloonDialog::LoadImages() {
    ReleaseImages();
    HMODULE module = m_resources.GetModule();
    if (module == nullptr) return;
    m_background = ::LoadBitmapW(module, MAKEINTRESOURCEW(1095));
    LoadIcon();
}

void CQVTrayBalloonDialog::UpdateStrings(LPCWSTR title, LPCWSTR description) {
    m_title = title != nullptr ? title : u"";
    m_description = description != nullptr ? description : u"";
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Balloon strings. Title: %s\tDescription: %s", m_title.c_str(),
          m_description.c_str());
    // No erase is needed, since OnPaint draws the background bitmap over the old text.
    if (m_hWnd != nullptr) Invalidate(FALSE);
}

// Fills the three link slots. A type 5 alert takes them from its template; other alerts use the
// strings after the title and description, with fixed action ids. m_actionCount is the number of
// slots in use and may include an empty middle one.
void CQVTrayBalloonDialog::ActionItemsFromAlert(const qvidl_framework::QVAlert& alert,
                                                const qvidl_framework::QVAlertTemplate* tmpl) {
    m_actionCount = 0;
    for (auto& item : m_items) item = qvidl_framework::QVAlertTemplateItem{};
    if (alert.alertType == 5 && tmpl != nullptr) {
        // Takes the first three items of type 1 or 2 in list order and passes over the other
        // types.
        for (POSITION at = tmpl->items.GetHeadPosition(); at != nullptr && m_actionCount < 3;) {
            const qvidl_framework::QVAlertTemplateItem& item = tmpl->items.GetNext(at);
            if (item.itemType == 1 || item.itemType == 2) m_items[m_actionCount++] = item;
        }
        return;
    }
    const int strings = static_cast<int>(alert.alertData.GetCount());
    if (strings <= 2) return;
    m_items[0].caption = StringAt(alert.alertData, 2).c_str();
    m_items[0].actionId = 32020;
    m_actionCount = 1;
    if (strings >= 5) {
        m_items[1].caption = StringAt(alert.alertData, 3).c_str();
        m_items[2].caption = StringAt(alert.alertData, 4).c_str();
        m_items[2].actionId = 32028;
        // With an empty fifth string the second link is the last one, so it takes the last link's
        // id: captions "Yes", "No", "" give 32020 and 32028, while three filled captions give
        // 32020, 32024 and 32028.
        m_items[1].actionId = m_items[2].caption.IsEmpty() ? 32028 : 32024;
        m_actionCount = 3;
    } else if (strings == 4) {
        // Four strings mean two links, placed in the first and third slots. MakeButtons skips the
        // empty middle slot, so they still appear side by side.
        m_items[2].caption = StringAt(alert.alertData, 3).c_str();
        m_items[2].actionId = 32028;
        m_actionCount = 3;
    }
}

// Both checks come before any change, so a refused alert leaves the current item as it was. Type 5
// needs a template because its links come from there.
HRESULT CQVTrayBalloonDialog::SetInfoAlert(const qvidl_framework::QVAlert* alert,
                                           const qvidl_framework::QVAlertTemplate* alertTemplate) {
    if (alert == nullptr) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Alert is invalid");
        return E_FAIL;
    }
    if (alert->alertType == 5 && alertTemplate == nullptr) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Invalid alert type (%d) || invalid template (%x)",
              alert->alertType, 0);
        return E_FAIL;
    }
    // A balloon that is given a new alert may answer again.
    m_responded = false;
    m_defaultAction = alert->defaultActionId != 0 ? alert->defaultActionId : kDeleteAlertAction;
    m_defaultData = alert->data.GetString();
    m_alertType = alert->alertType;
    m_templateType = alertTemplate != nullptr ? alertTemplate->alertTemplateType : 0;
    m_autoHandle = true;
    m_kind = kAlert;
    m_alert = *alert;
    MakeFontsAndBrushes();
    // The images depend on the alert type stored above. Timers of the previous item are stopped so
    // that its animation or expiry does not act on this alert.
    if (m_hWnd != nullptr) {
        LoadImages();
        KillTimer(kAnimationTimer);
        KillTimer(kExpiryTimer);
    }
    m_expires = alert->expires;
    UpdateStrings(StringAt(alert->alertData, 0).c_str(), StringAt(alert->alertData, 1).c_str());
    ActionItemsFromAlert(*alert, alertTemplate);
    // Must come last: an alert that has already expired is answered inside this call, using the
    // default action and data set above.
    StartExpiryHandling();
    return S_OK;
}

// May be called repeatedly as the operation progresses. The estimated completion time serves as
// the expiry time.
HRESULT CQVTrayBalloonDialog::UpdateLongOperation(const qvidl_framework::QVLongOperation* operation) {
    if (operation == nullptr) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Invalid long operation");
        return E_FAIL;
    }
    m_kind = kLongOperation;
    MakeFontsAndBrushes();
    m_operation = *operation;
    m_expires = operation->estimatedCompletionTime;
    m_autoHandle = operation->autoHandleTimeout;
    std::u16string title = StringAt(operation->operationData, 0);
    std::u16string description = StringAt(operation->operationData, 1);
    if (!operation->operationData.IsEmpty()) {
        // The operation's own first string gives way to the product's name.
        title = u"Quorvel Security";
    }
    UpdateStrings(title.c_str(), description.c_str());
    m_actionCount = 0;
    for (auto& item : m_items) item = qvidl_framework::QVAlertTemplateItem{};
    // An operation offers at most one link, and only if it carries response data. The third string
    // is its caption; without one, state 4 falls back to a fixed caption, and in other states the
    // count stays 0 and no link is made.
    if (!operation->responseActionData.IsEmpty()) {
        m_defaultData = operation->responseActionData.GetString();
        m_defaultAction = operation->responseActionId;
        if (operation->operationData.GetCount() >= 3) {
            m_items[0].caption = StringAt(operation->operationData, 2).c_str();
        } else if (operation->state == 4) {
            m_items[0].caption = u"View Details";
        }
        m_items[0].actionId = m_defaultAction;
        m_actionCount = m_items[0].caption.IsEmpty() ? 0 : 1;
    }
    // Without a window there is nothing to attach the timer to; OnInitDialog starts it later from
    // the same state.
    if (m_hWnd != nullptr && Busy(m_operation)) SetTimer(kAnimationTimer, 60);
    StartExpiryHandling();
    return S_OK;
}

// Works in whole seconds: 1 second left is not past, 0 is. An m_expires of 0 also gives true, so
// the result is meaningful only for an item that expires.
bool CQVTrayBalloonDialog::IsPastExpirationTime() const {
    const LONGLONG left = m_expires - NowSeconds();
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Seconds: %d", static_cast<int>(left));
    return left < 1;
}

void CQVTrayBalloonDialog::StartExpiryHandling() {
    // Timers and fades need a window, and only an item that expires has
    // anything to time: the rest waits for OnInitDialog.
    if (m_hWnd == nullptr || !::IsWindow(m_hWnd) || m_expires <= 0) return;
    // Such an item is not answered on expiry: the tick merely sets the timer again, and the
    // balloon waits for the user.
    if (!m_autoHandle) {
        SetTimer(kExpiryTimer, 1000);
        return;
    }
    const LONGLONG left = m_expires - NowSeconds();
    if (left >= 1) {
        // The limit is applied in 64 bits before the cast. Fifty days are 4,320,000,000 ms, which
        // would wrap in a UINT to about seven hours; the limit makes it 2,147,483,647 ms.
        SetTimer(kExpiryTimer, static_cast<UINT>(std::min(left * 1000, kTimerMaximumMs)));
    } else if (m_kind == kLongOperation) {
        StartFade();
    } else {
        HandleActionItem(m_defaultAction, true);
    }
}

void CQVTrayBalloonDialog::StartFade() {
    // A fade in progress is not restarted by a second click or a late expiry.
    if (m_hWnd == nullptr || m_fadeSteps > 0) return;
    m_fadeSteps = kFadeSteps;
    FadeStep();
}

// With 20 steps, the first call leaves 19 and sets alpha to 242 (0.95 * 255, truncated). The
// twentieth sets alpha to 0, and the call after that stops the timer and closes.
void CQVTrayBalloonDialog::FadeStep() {
    if (m_fadeSteps > 0) {
        --m_fadeSteps;
        const double share = std::clamp(static_cast<double>(m_fadeSteps) / kFadeSteps, 0.0, 1.0);
        const auto alpha = static_cast<BYTE>(share * 255);
        ::SetLayeredWindowAttributes(m_hWnd, kKey, alpha, LWA_COLORKEY | LWA_ALPHA);
        SetTimer(kFadeTimer, 10);
        return;
    }
    KillTimer(kFadeTimer);
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Closing dialog");
    Close();
}

// With a notify window the balloon only reports itself and stays until the receiver acts. A modal
// dialog has to end through EndDialog so that DoModal returns; otherwise the window is destroyed
// here.
void CQVTrayBalloonDialog::Close() {
    if (m_notify != nullptr) {
        // Names itself: a balloon replaced meanwhile must not close its successor.
        ::PostMessageW(m_notify, kClosing, 0, reinterpret_cast<LPARAM>(m_hWnd));
    } else if (m_modal) {
        EndDialog(0);
    } else if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) {
        DestroyWindow();
    }
}

// The message selects a link when it lies in kFirstItem to kFirstItem + 2; any other value means
// the default action. The close button's 32038 is outside that range, so closing an alert answers
// with m_defaultAction.
void CQVTrayBalloonDialog::HandleActionItem(UINT message, bool timedOut) {
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"HandleActionItem: %d, %d", static_cast<int>(message),
          timedOut ? 1 : 0);
    if (m_kind == kLongOperation) {
        if (CQVLongOperationHandler* handler = CQVLongOperationHandler::Instance()) {
            handler->SendDetailsResponse(&m_operation, timedOut);
        }
        // A long operation that is not handled automatically stays open after its link is clicked.
        if (m_autoHandle) StartFade();
        return;
    }
    std::u16string data = m_defaultData;
    INT action = m_defaultAction;
    if (message >= kFirstItem && message < kFirstItem + 3) {
        const auto& item = m_items[message - kFirstItem];
        // A link without data of its own sends the item's default data, as do the links built from
        // an alert's strings.
        data = item.actionData.IsEmpty() ? m_defaultData : std::u16string(item.actionData.GetString());
        action = item.actionId;
    }
    // On a timeout the listener receives 1457 in place of an action id, so it can tell expiry from
    // a choice.
    const INT value = timedOut ? kTimedOutValue : action;
    if (!m_responded) {
        // Set before sending, so that a call arriving during the send cannot answer a second time.
        m_responded = true;
        if (CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance()) {
            listener->SendAlertResponse(GetAlertHolder(), value, data.c_str());
        }
    }
    // The holder's mutex is not the balloon's: whoever showed the alert took
    // and releases it, and the answer takes its own.
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) StartFade();
}

LRESULT CQVTrayBalloonDialog::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
    ModifyStyleEx(0, WS_EX_LAYERED);
    ::SetLayeredWindowAttributes(m_hWnd, kKey, 0, LWA_COLORKEY);
    // Lets default processing of WM_CREATE continue.
    handled = FALSE;
    return 0;
}

// Reads the client area, so the window must already have its final size. The links reflect m_items
// as they stand at this moment.
void CQVTrayBalloonDialog::MakeButtons() {
    HMODULE module = m_resources.GetModule();
    RECT client{};
    GetClientRect(&client);
    m_close = std::make_unique<CQVBitmapButton>(m_hWnd, module);
    m_close->SetClickMessage(kCloseClicked);
    if (m_close->LoadBitmapsAndSize(true, 1096, 1097, 0, 0)) m_close->MoveTo(client.right - 25, 15);
    // Without a caption in the first slot no links are made, even if later slots are filled.
    if (m_items[0].caption.IsEmpty()) return;
    int x = 10;
    for (int i = 0; i < 3; ++i) {
        if (m_items[i].caption.IsEmpty()) continue;
        m_links[i] = std::make_unique<CQVTextButton>(m_hWnd, module);
        // The message follows the slot, not the position on screen, so HandleActionItem finds the
        // right item even when an empty slot was skipped.
        m_links[i]->SetClickMessage(kFirstItem + static_cast<UINT>(i));
        m_links[i]->Create(m_items[i].caption.GetString(), kLink, kLink, kLink, kLink);
        m_links[i]->MoveTo(x, 92);
        // Links run from left to right with a gap of 20: if the first is 60 wide, the second
        // starts at 10 + 60 + 20 = 90.
        x += m_links[i]->GetSize().cx + 20;
    }
}

LRESULT CQVTrayBalloonDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    if (m_resources.GetModule() == nullptr) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Product Resource file not found. Exiting balloon.");
        Close();
        return E_FAIL;
    }
    if (m_titleFont == nullptr) MakeFontsAndBrushes();
    LoadImages();
    RECT notify{0, 0, 0, 0};
    if (HWND taskbar = ::FindWindowW(u"Shell_TrayWnd", nullptr)) {
        if (HWND area = ::FindWindowExW(taskbar, nullptr, u"TrayNotifyWnd", nullptr)) ::GetWindowRect(area, &notify);
    }
    RECT work{0, 0, 0, 0};
    const bool haveWork = ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) != FALSE &&
                          work.right > work.left && work.bottom > work.top;
    POINT anchor;
    if (haveWork) {
        // The work area's own corner: with the taskbar on any edge the
        // balloon stays on the screen and off the taskbar.
        anchor = {work.right + 1, work.bottom + 1};
    } else {
        // Fallback that stays clear of a bottom taskbar: with a screen height of 1080 and a
        // notification area 40 high, the lower edge is at 1080 - 40 - 5 = 1035.
        anchor = {notify.right + 1, ::GetSystemMetrics(SM_CYSCREEN) - (notify.bottom - notify.top) - 5};
    }
    SIZE size{275, 113};
    if (m_background != nullptr) size = BitmapSize(m_background);
    // The anchor is the lower right corner. For a work area ending at 1920 x 1040 and a size of
    // 275 x 113, the window goes to 1646, 928. It stays hidden until the buttons are in place.
    SetWindowPos(nullptr, anchor.x - size.cx, anchor.y - size.cy, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    MakeButtons();
    if (m_region != nullptr) ::DeleteObject(m_region);
    // This region belongs to the balloon and is deleted in the destructor. The one passed to
    // SetWindowRgn belongs to the system afterwards, hence two separate regions.
    m_region = ::CreateRectRgn(0, 0, size.cx, size.cy);
    // The window keeps its own copy of the region.
    ::SetWindowRgn(m_hWnd, ::CreateRectRgn(0, 0, size.cx, size.cy), FALSE);
    // The alpha of 0 passed next has no effect, since LWA_ALPHA is not given; the window is opaque
    // except for the key colour until FadeStep adds that flag.
    ModifyStyleEx(0, WS_EX_LAYERED);
    ::SetLayeredWindowAttributes(m_hWnd, kKey, 0, LWA_COLORKEY);
    SetWindowText(u"Alert");
    SetWindowPos(HWND_TOPMOST, anchor.x - size.cx, anchor.y - size.cy, size.cx, size.cy,
                 SWP_SHOWWINDOW | SWP_NOOWNERZORDER);
    // Starts what could not be started while the item was set without a window. An item already
    // expired begins to fade right here.
    if (m_kind == kLongOperation && Busy(m_operation)) SetTimer(kAnimationTimer, 60);
    StartExpiryHandling();
    return TRUE;
}

void CQVTrayBalloonDialog::DrawFrame(HDC dc) {
    if (m_frame == nullptr) return;
    Gdiplus::Graphics graphics(dc);
    graphics.DrawImage(m_frame, 48, 68);
}

LRESULT CQVTrayBalloonDialog::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    PAINTSTRUCT paint;
    // BeginPaint and EndPaint run even when there is nothing to draw, because they validate the
    // window; otherwise WM_PAINT would keep coming.
    HDC dc = BeginPaint(&paint);
    if (dc != nullptr && m_background != nullptr) {
        const SIZE size = DrawBitmapAt(dc, m_background, 0, 0);
        if (m_kind == kLongOperation && (m_operation.state == 2 || m_operation.state == 3)) {
            delete m_frame;
            if (m_frameMemory != nullptr) ::GlobalFree(m_frameMemory);
            m_frame = nullptr;
            m_frameMemory = nullptr;
            // State 3 shows the still picture 1127, while state 2 shows the current animation
            // frame.
            const UINT id = 1127 + static_cast<UINT>(m_operation.state == 3 ? 0 : m_animationFrame);
            CQVProductResources::LoadPngStream(id, u"PNG", m_resources.GetModule(), &m_frame, &m_frameMemory);
            DrawFrame(dc);
        }
        Gdiplus::Graphics graphics(dc);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
        if (m_icon != nullptr) graphics.DrawImage(m_icon, 10, 15);
        Gdiplus::StringFormat format;
        format.SetTrimming(Gdiplus::StringTrimmingWord);
        // The title's width leaves 30 pixels free on the right for the close button, which starts
        // 25 from the edge.
        if (m_titleFont != nullptr && !m_title.empty()) {
            graphics.DrawString(m_title.c_str(), -1, m_titleFont,
                                Gdiplus::RectF(48, 15, static_cast<float>(size.cx - 48 - 30), 22), &format, m_blue);
        }
        if (m_textFont != nullptr && !m_description.empty()) {
            // Beside the icon, above the animation of a long operation or
            // else above the links' row.
            const float height = m_kind == kLongOperation ? 68 - 40 : 92 - 40;
            graphics.DrawString(m_description.c_str(), -1, m_textFont,
                                Gdiplus::RectF(48, 40, static_cast<float>(size.cx - 48 - 15), height), &format,
                                m_grey);
        }
    }
    EndPaint(&paint);
    return 0;
}

LRESULT CQVTrayBalloonDialog::OnButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
    // Posing as a click on the caption lets the user drag the window by its body.
    PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, lParam);
    return 0;
}

LRESULT CQVTrayBalloonDialog::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&) {
    const auto tick = static_cast<LPARAM>(::GetTickCount());
    switch (wParam) {
    case kAnimationTimer: PostMessage(kAnimationTick, 0, tick); break;
    case kExpiryTimer:
        // Window timers repeat, so this one is stopped to fire once; OnBalloonMessage sets it
        // again if the item is to keep waiting.
        KillTimer(kExpiryTimer);
        PostMessage(kExpiryTick, 0, tick);
        break;
    case kFadeTimer: PostMessage(kFadeTick, 0, tick); break;
    default: break;
    }
    return 0;
}

LRESULT CQVTrayBalloonDialog::OnBalloonMessage(UINT message, WPARAM, LPARAM, BOOL&) {
    switch (message) {
    case kCloseClicked:
        // Closing a long operation sends no response, while closing an alert counts as its answer.
        if (m_kind == kLongOperation) {
            StartFade();
        } else {
            HandleActionItem(kDeleteAlertAction, false);
        }
        break;
    case kAnimationTick: {
        // Thirteen frames, resources 1127 to 1139; after index 12 it returns to 0.
        m_animationFrame = (m_animationFrame + 1) % 13;
        delete m_frame;
        if (m_frameMemory != nullptr) ::GlobalFree(m_frameMemory);
        m_frame = nullptr;
        m_frameMemory = nullptr;
        CQVProductResources::LoadPngStream(1127 + static_cast<UINT>(m_animationFrame), u"PNG",
                                           m_resources.GetModule(), &m_frame, &m_frameMemory);
        // Draws just the frame directly on the window, which avoids repainting background and text
        // on every tick.
        HDC dc = GetDC();
        DrawFrame(dc);
        ReleaseDC(dc);
        break;
    }
    case kExpiryTick:
        if (!m_autoHandle) {
            SetTimer(kExpiryTimer, 1000);
        } else {
            HandleActionItem(static_cast<UINT>(m_defaultAction), true);
        }
        break;
    case kFadeTick: FadeStep(); break;
    case kFirstItem:
    case kFirstItem + 1:
    case kFirstItem + 2: HandleActionItem(message, false); break;
    default: break;
    }
    return 0;
}
