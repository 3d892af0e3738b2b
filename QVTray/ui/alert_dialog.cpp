/*
 * Runs one alert window from its data to its answer. SetAlert and SetTemplate fill the template
 * and item lists before the window exists; OnInitDialog then makes the buttons, measures the
 * layout, and shows the window. Clicks, keys, and timer ticks are turned into private messages,
 * and their handlers pass through StoreResponse, which fixes the answer, and then CloseWith, which
 * ends a modal dialog or notifies the parent of a modeless one. The answer stays in the object for
 * GetResponse. Opening the details repeats the measuring and placing steps on the live window.
 */
#include "ui/alert_dialog.h"

#include <algorithm>

#include "core/tray_utilities.h"
#include "logging/qv_log.h"
#include "ui/buttons/caption_buttons.h"
#include "ui/dialog_text.h"
#include "ui/text_button.h"
#include "win/desktop.h"
#include "win/resource.h"

namespace {

constexpr char kClass[] = "CQVAlertDialog";
// Pixels of exactly this colour become transparent through LWA_COLORKEY. The caption bitmaps are
// loaded with the same key, so both uses have to stay equal.
constexpr COLORREF kKey = RGB(255, 0, 255);

// The last countdown tick any alert dialog handled (main thread only).
DWORD g_lastTick = 0;
// Zero is a valid tick count, so a separate flag tells whether g_lastTick holds anything yet.
bool g_haveLastTick = false;

std::vector<std::u16string> Strings(const CQVSerializableList<CStringW>& list) {
    std::vector<std::u16string> strings;
    for (POSITION at = list.GetHeadPosition(); at != nullptr;) strings.emplace_back(list.GetNext(at).GetString());
    return strings;
}

qvidl_framework::QVAlertTemplateItem Item(INT type, INT row, const std::u16string& caption = {}, INT action = 0) {
    qvidl_framework::QVAlertTemplateItem item;
    item.itemType = type;
    item.row = row;
    item.caption = caption.c_str();
    item.actionId = action;
    return item;
}

}  // namespace

// Both font sizes pass through ScaleFontSize, so text keeps its pixel size at higher resolutions
// and continues to fit artwork measured in pixels.
CQVAlertDialog::CQVAlertDialog(HWND parent, INT kind, bool modal)
    : m_parent(parent),
      m_kind(kind),
      m_modal(modal),
      m_titleFont(u"Arial", CQVTrayUtilities::ScaleFontSize(11.0f), Gdiplus::FontStyleRegular, Gdiplus::UnitPoint),
      m_textFont(u"Arial", CQVTrayUtilities::ScaleFontSize(9.0f), Gdiplus::FontStyleRegular, Gdiplus::UnitPoint) {
    m_format = Gdiplus::StringFormat(Gdiplus::StringFormat::GenericTypographic());
    m_format.SetTrimming(Gdiplus::StringTrimmingWord);
}

CQVAlertDialog::~CQVAlertDialog() {
    // The window must not outlive the object its messages reach.
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) DestroyWindow();
    // Items hold plain pointers to these controls, so no item's control may be used from here on.
    m_toggle.reset();
    m_controls.clear();
    if (m_countdownPixels != nullptr) ::DeleteObject(m_countdownPixels);
    if (m_region != nullptr) ::DeleteObject(m_region);
    // The image goes before the memory it was loaded with, because GDI+ may read an image's source
    // for as long as the image exists.
    delete m_header;
    if (m_headerMemory != nullptr) ::GlobalFree(m_headerMemory);
    CQVTrayAlertHolderWindow::Attach(nullptr);
}

std::u16string CQVAlertDialog::Text(UINT id) const { return qv::tray::LoadResourceText(ResourceModule(), id); }

// Keeps its own copy, so the caller's template may be a local, as in SetAlert. A null template
// leaves the previous one and its items in place.
void CQVAlertDialog::SetTemplate(const qvidl_framework::QVAlertTemplate* alertTemplate) {
    if (alertTemplate == nullptr) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"TRAY_ALERTS - AlertDialog - Invalid Template Recieved.");
        return;
    }
    m_template = std::make_unique<qvidl_framework::QVAlertTemplate>(*alertTemplate);
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"TRAY_ALERTS - AlertDialog - Template Recieved.");
    BuildItemLists();
}

// Type 8 alerts are drawn from a template given separately, and the two calls may come in either
// order: whichever comes second builds the lists with both present. For other types a template is
// made here from the alert's first five texts, replacing any template set before.
void CQVAlertDialog::SetAlert(const qvidl_framework::QVAlert* alert) {
    if (alert == nullptr) return;
    m_alert = *alert;
    m_haveAlert = true;
    if (alert->alertType == 8) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"TRAY_ALERTS - AlertDialog type is templated.");
        if (m_template != nullptr) BuildItemLists();
        return;
    }
    // A short list counts its missing texts as empty.
    std::vector<std::u16string> s = Strings(alert->alertData);
    s.resize(std::max<std::size_t>(s.size(), 5));
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"TRAY_ALERTS - AlertDialog type: %d  strings [%s, %s, %s, %s, %s].",
          alert->alertType, s[0].c_str(), s[1].c_str(), s[2].c_str(), s[3].c_str(), s[4].c_str());
    qvidl_framework::QVAlertTemplate built;
    built.alertTemplateType = 3;
    // Rows are numbered only as items are added, so empty texts leave no gap. With just the first
    // two texts, they take rows 1 and 2, the type 9 item row 3 and the buttons row 4; an expiring
    // alert adds rows 5 and 6.
    INT row = 1;
    auto add = [&](const qvidl_framework::QVAlertTemplateItem& item) { built.items.AddTail(item); };
    if (!s[0].empty()) add(Item(4, row++, s[0]));
    if (!s[1].empty()) add(Item(5, row++, s[1]));
    // The check box needs both its text and the alert's permission to answer for always.
    if (!s[2].empty() && alert->bResponseAcceptsAlways) add(Item(10, row++, s[2], 1));
    if (!s[3].empty()) add(Item(7, row++));
    add(Item(9, row++));
    const INT buttons = row++;
    if (alert->alertType != 0) {
        add(Item(1, buttons, Text(137), 32000));
        // Type 6 takes text 138 and type 7 text 139 for the second button; other nonzero types
        // still add that item, with an empty caption. Type 0 adds neither button.
        const UINT second = alert->alertType == 6 ? 138 : alert->alertType == 7 ? 139 : 0;
        add(Item(1, buttons, second != 0 ? Text(second) : std::u16string(), 32002));
    }
    if (!s[3].empty()) add(Item(8, buttons));
    if (alert->expires > 0) {
        add(Item(9, buttons + 1));
        add(Item(6, buttons + 2, s[4]));
    }
    // These two items start again at row 1 instead of continuing the count above.
    if (!s[3].empty()) {
        add(Item(9, 1));
        add(Item(5, 2, s[3]));
    }
    SetTemplate(&built);
}

// Creates the controls for one list and links each to its item. The number runs on across calls,
// so the main and details lists never share a click message: the third button overall gets WM_USER
// + 204. The window must exist, and the layout must be computed afterwards because it needs the
// sizes stored here.
void CQVAlertDialog::MakeButtons(const std::vector<CQVAlertLayoutItem*>& list, int& number) {
    static const UINT kPlain[12] = {1073, 1072, 1074, 1070, 1069, 1071, 1076, 1075, 1065, 1067, 1066, 1068};
    static const UINT kDefault[12] = {1117, 1116, 1118, 1114, 1113, 1115, 1120, 1119, 1108, 1110, 1109, 1111};
    const INT defaultAction = GetDefaultActionId();
    for (CQVAlertLayoutItem* item : list) {
        if (!item->IsButton()) continue;
        // Only nine click messages lie between the buttons' and the close's.
        if (number >= kMaxButtons) {
            QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Too many buttons; %d shown", kMaxButtons);
            return;
        }
        const UINT message = kFirstButton + static_cast<UINT>(number++);
        std::unique_ptr<CQVQuadStateButton> control;
        if (item->itemType == 1) {
            auto button = std::make_unique<CQVBitmapCaptionButton>(m_hWnd, ResourceModule());
            button->SetClickMessage(message);
            // The button carrying the default action gets the second set of bitmaps, which marks
            // it as the default.
            button->LoadCaptionBitmaps(item->caption.GetString(), true,
                                       item->actionId == defaultAction ? kDefault : kPlain, kKey);
            control = std::move(button);
        } else {
            auto link = std::make_unique<CQVTextButton>(m_hWnd, ResourceModule());
            link->SetClickMessage(message);
            link->Create(item->caption.GetString(), RGB(0, 0, 255), RGB(15, 95, 159), RGB(15, 95, 159),
                         RGB(15, 95, 159));
            control = std::move(link);
        }
        const SIZE size = control->GetSize();
        item->width = size.cx;
        item->height = size.cy;
        // The item only borrows the control; m_controls owns it, and moving the unique_ptr does
        // not move the object itself.
        item->control = control.get();
        m_actions.emplace_back(message, item->actionId);
        m_controls.push_back(std::move(control));
    }
}

// The toggle is built anew whenever the state changes, because its bitmap depends on whether the
// details are shown. With an empty details size there is nothing to open, so no toggle exists; the
// size must therefore be computed first.
void CQVAlertDialog::MakeToggle() {
    m_toggle.reset();
    if (m_detailsSize.cx == 0 && m_detailsSize.cy == 0) return;
    m_toggle = std::make_unique<CQVBitmapButton>(m_hWnd, ResourceModule());
    m_toggle->SetClickMessage(kToggle);
    m_toggle->LoadBitmapsAndSize(true, m_detailsShown ? 1079 : 1078, 0, 0, 0);
}

void CQVAlertDialog::MoveToggle() {
    if (m_toggle == nullptr) return;
    const SIZE header = HeaderArea();
    // A toggle level with the header picture moves to its right. With a header area 100 wide and
    // 80 high, y = 50 gives x = 110, while y = 90 keeps the computed x.
    const int x = m_togglePosition.y < header.cy ? header.cx + 10 : m_togglePosition.x;
    m_toggle->MoveTo(x, m_togglePosition.y);
}

// SetWindowRgn takes ownership of the region it is given, so the window gets a second, identical
// one. Handing it m_region would let this object delete a region that the system owns.
void CQVAlertDialog::ReplaceRegion(int width, int height) {
    if (m_region != nullptr) ::DeleteObject(m_region);
    m_region = ::CreateRectRgn(0, 0, width, height);
    ::SetWindowRgn(m_hWnd, ::CreateRectRgn(0, 0, width, height), FALSE);
}

// The order matters: buttons are created before measuring, since their sizes enter the layout, and
// the toggle after it, since it depends on the details size. The window is shown last, when
// everything has its place.
LRESULT CQVAlertDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    if (ResourceModule() == nullptr) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Invalid Product Resource. Exiting alert dialog");
        CloseWith(0);
        return E_FAIL;
    }
    const INT type = m_template != nullptr ? m_template->alertTemplateType : 0;
    // Template types 1 to 4 each have a header picture; other types, or no template, have none.
    const UINT header = type == 1 ? 1100 : type == 2 ? 1098 : type == 3 ? 1099 : type == 4 ? 1222 : 0;
    if (header != 0) CQVProductResources::LoadPngStream(header, u"PNG", ResourceModule(), &m_header, &m_headerMemory);
    LoadFrameBitmaps(m_kind == kMessageBox);
    // A caption that is already set is kept; the stock text only fills an empty one.
    if (m_toggleCaption.empty()) m_toggleCaption = Text(m_detailsShown ? 140 : 141);
    m_countdownFirst = Text(143);
    m_countdownSecond = Text(144);
    int number = 0;
    MakeButtons(m_main, number);
    MakeButtons(m_details, number);
    int width = 0, height = 0;
    ComputeDialogSize(width, height);
    height = std::max(height, MinimumHeight());
    const int left = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    // The top is worked out for a height of 434 whatever the real height is: on a screen 1080
    // pixels high it is 323 for a short and a tall alert alike.
    const int top = (::GetSystemMetrics(SM_CYSCREEN) - 434) / 2;
    MakeToggle();
    if (m_kind == kEmergency || (m_kind == kAlert && m_haveAlert && m_alert.expires > 0)) {
        CreateCloseButton(m_hWnd, kClose, width);
    }
    PlaceControls(width);
    ShowDetailsControls();
    MoveToggle();
    ReplaceRegion(width, height);
    SetBigProductIcon(m_hWnd, ResourceModule());
    // The layered style has to be set first, or SetLayeredWindowAttributes fails and the key
    // colour would be visible.
    ModifyStyleEx(0, WS_EX_LAYERED);
    ::SetLayeredWindowAttributes(m_hWnd, kKey, 0, LWA_COLORKEY);
    SetWindowText(u"Alert");
    SetWindowPos(HWND_TOPMOST, left, top, width, height, SWP_SHOWWINDOW | SWP_NOOWNERZORDER);
    if (m_haveAlert && m_alert.expires > 0) SetTimer(kCountdownTimer, 1000);
    SetFocus();
    return TRUE;
}

// Only the height changes. The computed width is replaced by the current one and the top left
// corner is kept, so the window grows or shrinks downwards.
void CQVAlertDialog::ToggleDetails() {
    m_detailsShown = !m_detailsShown;
    RECT old{};
    GetWindowRect(&old);
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"ToggleDetails %d   Old{%d, %d, %d, %d}", m_detailsShown ? 1 : 0,
          static_cast<int>(old.left), static_cast<int>(old.top), static_cast<int>(old.right),
          static_cast<int>(old.bottom));
    int width = 0, height = 0;
    ComputeDialogSize(width, height);
    width = old.right - old.left;
    height = std::max(height, MinimumHeight());
    MakeToggle();
    PlaceControls(width);
    ShowDetailsControls();
    MoveToggle();
    const std::u16string shown = Text(140), hidden = Text(141);
    // A caption supplied with a template must survive the toggle. For a templated alert the text
    // is therefore swapped only if it is the stock text of the state just left: after opening,
    // that is text 141, which becomes 140.
    if (!IsTemplated() || m_toggleCaption == (m_detailsShown ? hidden : shown)) {
        m_toggleCaption = m_detailsShown ? shown : hidden;
    }
    // The region clips the window, so without this a taller window would still show only its old
    // height.
    ReplaceRegion(width, height);
    if (height == old.bottom - old.top) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Old same size as new");
    } else {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"New{%d, %d, %d, %d}", static_cast<int>(old.left),
              static_cast<int>(old.top), static_cast<int>(old.left + width), static_cast<int>(old.top + height));
        SetWindowPos(nullptr, old.left, old.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
    Invalidate(FALSE);
}

// Settles the answer in order of precedence: the pressed item, then for a templated alert its
// first type 3 item, then its first button or link with the default action, and finally the bare
// default action id. Without an alert or a template only the value is set, to 0.
void CQVAlertDialog::StoreResponse(const CQVAlertLayoutItem* pressed) {
    if (!m_haveAlert || m_template == nullptr) {
        m_responseValue = 0;
        return;
    }
    std::u16string data;
    INT value = 0;
    bool answered = false;
    if (pressed != nullptr) {
        data = pressed->actionData.GetString();
        value = pressed->actionId;
        answered = true;
    } else if (IsTemplated() && !m_template->items.IsEmpty()) {
        const qvidl_framework::QVAlertTemplateItem* chosen = nullptr;
        // Both loops stop as soon as an item is chosen, so a type 3 item anywhere in the list wins
        // over an earlier default button.
        for (POSITION at = m_template->items.GetHeadPosition(); at != nullptr && chosen == nullptr;) {
            const auto& item = m_template->items.GetNext(at);
            if (item.itemType == 3) chosen = &item;
        }
        for (POSITION at = m_template->items.GetHeadPosition(); at != nullptr && chosen == nullptr;) {
            const auto& item = m_template->items.GetNext(at);
            if ((item.itemType == 1 || item.itemType == 2) && item.actionId == m_alert.defaultActionId) chosen = &item;
        }
        if (chosen != nullptr) {
            data = chosen->actionData.GetString();
            value = chosen->actionId;
            answered = true;
        }
    }
    if (!answered) value = m_alert.defaultActionId;
    // An item without data of its own answers with the alert's data.
    if (data.empty()) data = m_alert.data.GetString();
    m_responseData = data;
    m_responseValue = value;
    m_responseBits = GetCheckboxBits();
}

INT CQVAlertDialog::GetResponse(std::u16string& data, DWORD& checkboxBits) const {
    data = m_responseData;
    checkboxBits = m_responseBits;
    return m_responseValue;
}

// An expiry of 0 or less means that the alert does not expire. With expires = 100 the alert is
// alive at second 99 and expired at second 100.
bool CQVAlertDialog::HasExpired() const { return m_haveAlert && m_alert.expires > 0 && m_alert.expires - NowSeconds() <= 0; }

// The timer stops first so that no further ticks are produced. A modeless dialog is not destroyed
// here: the parent gets a message chosen by kind, with the value in wParam, and the window lasts
// until it is destroyed elsewhere, at the latest by the destructor. Without a parent nobody is
// told.
void CQVAlertDialog::CloseWith(INT value) {
    if (m_hWnd != nullptr) KillTimer(kCountdownTimer);
    if (m_modal) {
        EndDialog(value);
        return;
    }
    const UINT message = m_kind == kMessageBox ? WM_USER + 125 : m_kind == kEmergency ? WM_USER + 128 : WM_USER + 112;
    if (m_parent != nullptr) ::PostMessageW(m_parent, message, static_cast<WPARAM>(value), 0);
}

void CQVAlertDialog::HandleAlertTimeout() {
    QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"TRAY_ALERTS - AlertDialog - alert timed out.");
    // StoreResponse comes first because it fills in the data and check box bits but also writes
    // the value, which is then replaced by the timeout value.
    StoreResponse(nullptr);
    m_responseValue = kTimedOutValue;
    CloseWith(kTimedOutValue);
}

LRESULT CQVAlertDialog::OnButtonMessage(UINT message, WPARAM, LPARAM, BOOL&) {
    const CQVAlertLayoutItem* item = FindButtonItem(message);
    // This lookup serves the log line only; the answer itself comes from the item.
    INT action = 0;
    for (const auto& [sent, id] : m_actions) {
        if (sent == message) action = id;
    }
    QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"TRAY_ALERTS - AlertDialog - Ending dialog with value %d.", action);
    StoreResponse(item);
    CloseWith(m_responseValue);
    return 0;
}

// Closing without a button counts as the default answer, as StoreResponse works it out for no
// pressed item.
LRESULT CQVAlertDialog::OnCloseMessage(UINT, WPARAM, LPARAM, BOOL&) {
    StoreResponse(nullptr);
    CloseWith(m_responseValue);
    return 0;
}

LRESULT CQVAlertDialog::OnToggleMessage(UINT, WPARAM, LPARAM, BOOL&) {
    ToggleDetails();
    return 0;
}

LRESULT CQVAlertDialog::OnCheckboxMessage(UINT message, WPARAM, LPARAM, BOOL&) {
    // The message number carries the index: WM_USER + 253 is box 2. The list may hold fewer boxes
    // than the message range allows, hence the check.
    const std::size_t index = message - kFirstCheckbox;
    if (index >= m_checkboxes.size()) return 0;
    auto& [checked, item] = m_checkboxes[index];
    if (item->control == nullptr || item->itemType != 10 || item->caption.IsEmpty()) return 0;
    checked = !checked;
    // The cast depends on the test above: a type 10 item's control has to be a CQVBitmapButton.
    static_cast<CQVBitmapButton*>(item->control)->ReloadBitmaps(false, checked ? 1093 : 1094, 0, 0, 0);
    return 0;
}

// The tick is posted with the time it was made, which lets OnCountdownTick recognise and drop one
// that is older than the last tick handled.
LRESULT CQVAlertDialog::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&) {
    if (wParam == kCountdownTimer) PostMessage(kCountdownTick, 0, static_cast<LPARAM>(::GetTickCount()));
    return 0;
}

LRESULT CQVAlertDialog::OnCountdownTick(UINT, WPARAM, LPARAM lParam, BOOL&) {
    const auto tick = static_cast<DWORD>(lParam);
    // Ticks wrap after 49.7 days: older means behind by less than half the range.
    if (g_haveLastTick && static_cast<LONG>(tick - g_lastTick) < 0) return 0;
    if (m_haveAlert && m_alert.expires - NowSeconds() > 0) {
        g_lastTick = tick;
        g_haveLastTick = true;
        RedrawCountdown();
    } else if (m_haveAlert && m_alert.expires > 0) {
        HandleAlertTimeout();
    }
    return 0;
}

LRESULT CQVAlertDialog::OnButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // The window has no title bar, so a press on free space is passed on as a press on the
    // caption, which lets the user drag the window. Check boxes and the toggle's text are left out
    // because they act on release.
    if (HitTestCheckbox(point) < 0 && !ToggleCaptionHit(lParam)) PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, lParam);
    SetFocus();
    return 0;
}

LRESULT CQVAlertDialog::OnButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&) {
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const int box = HitTestCheckbox(point);
    if (box >= 0) {
        // A click on a box's text area takes the same path as its click message, so the tick state
        // changes in one place.
        SendMessage(kFirstCheckbox + static_cast<UINT>(box), 0, 0);
    } else if (m_toggle != nullptr && !m_toggleCaption.empty() && ToggleCaptionHit(lParam)) {
        PostMessage(kToggle, 0, 0);
    }
    return 0;
}

LRESULT CQVAlertDialog::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL&) {
    // Key downs only: the character that follows a key must not act twice.
    if (wParam == VK_TAB) {
        // Tab visits the main items that have a control and then drops to none. With controls at 2
        // and 4 the focus runs -1, 2, 4, -1; it does not jump straight back to 2. Items in the
        // details list are not visited.
        int next = -1;
        for (int i = m_focused + 1; i < static_cast<int>(m_main.size()); ++i) {
            if (m_main[static_cast<std::size_t>(i)]->control != nullptr) {
                next = i;
                break;
            }
        }
        m_focused = next;
    } else if (wParam == VK_RETURN) {
        // With no focused item, Enter closes the alert and so gives the default answer. Otherwise
        // the pointer is used unchecked, relying on Tab having stopped only at items with a
        // control.
        const UINT message = m_focused >= 0 ? m_main[static_cast<std::size_t>(m_focused)]->control->GetClickMessage()
                                            : kClose;
        PostMessage(message, 0, 0);
    }
    return 0;
}

LRESULT CQVAlertDialog::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&) {
    // A notification code of 0 covers menu and button clicks. The command id is sent on as a
    // message number, so id 1226, which is WM_USER + 202, arrives as the first button's click.
    if (HIWORD(wParam) == 0) SendMessage(LOWORD(wParam), 0, 0);
    return 0;
}

LRESULT CQVAlertDialog::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    PAINTSTRUCT paint;
    // BeginPaint runs before the resource check so that either exit validates the window;
    // otherwise Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(&paint);
    if (ResourceModule() == nullptr) {
        EndPaint(&paint);
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Product Resources File Not Found");
        CloseWith(0);
        return E_FAIL;
    }
    if (dc != nullptr) {
        RECT client{};
        GetClientRect(&client);
        PaintDoubleBuffered(dc, client, [&](HDC memory) {
            // Later drawing covers earlier drawing, so the frame comes first, then the header,
            // then the items beginning 10 pixels to the right of the header area.
            DrawFrame(memory, client);
            Gdiplus::Graphics graphics(memory);
            if (m_header != nullptr) graphics.DrawImage(m_header, 20, 35);
            graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
            m_drawingDc = memory;
            DrawItems(graphics, m_main, POINT{HeaderArea().cx + 10, 35}, true);
            // The memory DC is valid only inside this callback, so the pointer must not outlast
            // it.
            m_drawingDc = nullptr;
        });
    }
    EndPaint(&paint);
    return 0;
}
