/*
 * Asks whether the tray should really shut down and returns the answer as the modal dialog's
 * result. The constructor loads the texts, WM_INITDIALOG loads the images and makes the buttons,
 * and each button reports its click as a private message that the message map turns into a close,
 * a choice or a toggle. The checkbox caption is painted rather than being a control, so painting
 * also records the rectangle that the mouse handlers test. The toggle changes only a flag in
 * memory; the registry is written when a choice ends the dialog.
 */
#include "ui/exit_dialog.h"

#include <cmath>

#include "core/tray_utilities.h"
#include "ui/dialog_base.h"
#include "ui/dialog_text.h"
#include "win/desktop.h"
#include "win/registry.h"
#include "win/resource.h"

namespace {

constexpr int kCheckboxX = 20;
constexpr int kCheckboxY = 365;

// The right and bottom edges lie outside, so the initial all-zero rectangle contains no point and
// no click toggles the box before the caption is first drawn.
bool Contains(const RECT& rect, LPARAM clientPoint) {
    const int x = GET_X_LPARAM(clientPoint), y = GET_Y_LPARAM(clientPoint);
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

}  // namespace

// A missing module gives empty texts, not a failure. String 227 is loaded first because it fills
// the "%s" of both the heading and the body.
CQVTrayExitDialog::CQVTrayExitDialog(IQVInterop*) : m_resources(0) {
    HMODULE module = m_resources.GetModule();
    const std::u16string company = qv::tray::LoadResourceText(module, 227);
    m_heading = qv::tray::FillFirstPlaceholder(qv::tray::LoadResourceText(module, 12005), company);
    m_body = qv::tray::FillFirstPlaceholder(qv::tray::LoadResourceText(module, 12004), company);
    m_firstCaption = qv::tray::LoadResourceText(module, 12007);
    m_secondCaption = qv::tray::LoadResourceText(module, 12008);
    m_checkboxCaption = qv::tray::LoadResourceText(module, 12006);
}

// The buttons go while m_resources still exists: it is declared before them and is destroyed after
// this body.
CQVTrayExitDialog::~CQVTrayExitDialog() {
    ReleaseImages();
    m_closeButton.reset();
    m_firstChoice.reset();
    m_secondChoice.reset();
    m_checkbox.reset();
}

// Can be called repeatedly: the handles are cleared, so a second call frees nothing twice. The
// picture is deleted before its memory block, because a GDI+ bitmap made from a stream may still
// read from it.
void CQVTrayExitDialog::ReleaseImages() {
    if (m_background != nullptr) ::DeleteObject(m_background);
    if (m_banner != nullptr) ::DeleteObject(m_banner);
    delete m_picture;
    if (m_pictureMemory != nullptr) ::GlobalFree(m_pictureMemory);
    m_background = nullptr;
    m_banner = nullptr;
    m_picture = nullptr;
    m_pictureMemory = nullptr;
}

// Releases the old set first, so the reload from OnPaint does not leak a banner or picture that
// had loaded without the background.
void CQVTrayExitDialog::LoadImages() {
    ReleaseImages();
    HMODULE module = m_resources.GetModule();
    if (module == nullptr) return;
    m_background = ::LoadBitmapW(module, MAKEINTRESOURCEW(1175));
    m_banner = ::LoadBitmapW(module, MAKEINTRESOURCEW(1227));
    CQVProductResources::LoadPngStream(1099, u"PNG", module, &m_picture, &m_pictureMemory);
}

// Keys and mouse messages are first offered to the focused child through WM_FORWARDMSG, where an
// answer of 1 means it used the message. The rest goes to IsDialogMessageW, which provides Tab and
// the other dialog keys.
BOOL CQVTrayExitDialog::PreTranslateMessage(MSG* message) {
    const bool keyboard = message->message >= WM_KEYFIRST && message->message <= WM_KEYLAST;
    const bool mouse = message->message >= WM_MOUSEFIRST && message->message <= WM_MOUSELAST;
    if (keyboard || mouse) {
        HWND target = ::GetFocus();
        // A focus deep inside the dialog is asked through the dialog's child that holds it.
        while (target != nullptr && ::IsChild(m_hWnd, target) && ::GetParent(target) != m_hWnd) {
            target = ::GetParent(target);
        }
        if (target != nullptr &&
            ::SendMessageW(target, WM_FORWARDMSG, 0, reinterpret_cast<LPARAM>(message)) == 1) {
            return TRUE;
        }
    }
    return ::IsDialogMessageW(m_hWnd, message);
}

// The images come first because the window takes its size from the background bitmap. The click
// messages set here must match the entries of the message map.
LRESULT CQVTrayExitDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    LoadImages();
    HMODULE module = m_resources.GetModule();
    m_closeButton = MakeCloseButton(m_hWnd, module, WM_USER + 401, 530, 7);
    m_secondChoice = std::make_unique<CQVFixedWidthCaptionButton>(m_hWnd, module);
    m_secondChoice->SetClickMessage(WM_USER + 403);
    m_secondChoice->LoadCaptionBitmaps(m_secondCaption.c_str(), true, 1188, 1186, 1185, 1184, RGB(255, 0, 255));
    m_secondChoice->MoveTo(428, 358);
    m_firstChoice = std::make_unique<CQVFixedWidthCaptionButton>(m_hWnd, module);
    m_firstChoice->SetClickMessage(WM_USER + 402);
    m_firstChoice->LoadCaptionBitmaps(m_firstCaption.c_str(), true, 1174, 1186, 1185, 1184, RGB(255, 0, 255));
    m_firstChoice->MoveTo(304, 358);
    m_checkbox = std::make_unique<CQVBitmapButton>(m_hWnd, module);
    m_checkbox->SetClickMessage(WM_USER + 404);
    // Image 1094 is the clear box and matches the initial m_doNotAsk of false; OnToggle swaps it
    // with 1093.
    m_checkbox->LoadBitmapsAndSize(false, 1094, 0, 0, 0);
    m_checkbox->MoveTo(kCheckboxX, kCheckboxY);
    SetBigProductIcon(m_hWnd, module);
    SetWindowText(u"Installer");
    const SIZE size = BitmapSize(m_background);
    // Without a background the size is zero and the window keeps the size of its template.
    if (size.cx > 0) SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    SetFocus();
    // Centring uses the current size, so it has to follow the resize.
    CenterWindow();
    return TRUE;
}

void CQVTrayExitDialog::DrawTexts(Gdiplus::Graphics& graphics, const RECT& client) {
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    const Gdiplus::Font heading(u"Ariel", CQVTrayUtilities::ScaleFontSize(14.0f), Gdiplus::FontStyleBold,
                                Gdiplus::UnitPoint);
    const Gdiplus::Font body(u"Ariel", CQVTrayUtilities::ScaleFontSize(9.0f), Gdiplus::FontStyleRegular,
                             Gdiplus::UnitPoint);
    // The heading stands below the title band, on the light part of the
    // background, where white would not be read: it takes the purple the
    // progress dialog's headings have on the same background.
    const Gdiplus::SolidBrush purple(Gdiplus::Color(72, 51, 107));
    const Gdiplus::SolidBrush grey(Gdiplus::Color(51, 51, 51));
    Gdiplus::StringFormat format;
    format.SetTrimming(Gdiplus::StringTrimmingWord);
    // Texts end 10 pixels before the client edge: for a client 560 wide, right is 550 and the text
    // boxes are 440 wide from x 110.
    const auto right = static_cast<float>(client.right - 10);
    graphics.DrawString(m_heading.c_str(), -1, &heading, Gdiplus::RectF(110, 64, right - 110, 118 - 64), &format,
                        &purple);
    graphics.DrawString(m_body.c_str(), -1, &body, Gdiplus::RectF(110, 138, right - 110, 338 - 138), &format, &grey);
    if (m_checkbox == nullptr || m_checkboxCaption.empty()) return;
    Gdiplus::StringFormat measure(Gdiplus::StringFormat::GenericTypographic());
    measure.SetTrimming(Gdiplus::StringTrimmingWord);
    Gdiplus::RectF bounds;
    // The typographic format measures without the side margins that the default format adds when
    // drawing; the 20 extra pixels below leave room for them, so the caption stays on one line.
    graphics.MeasureString(m_checkboxCaption.c_str(), -1, &body, Gdiplus::PointF(0, 0), &measure, &bounds);
    const int width = static_cast<int>(std::ceil(bounds.Width));
    const int height = static_cast<int>(std::ceil(bounds.Height));
    // Centres the caption on a band 17 pixels high that starts at the checkbox's top. A height of
    // 15 gives 365 + 1 = 366, and with a width of 120 the clickable box is {39, 366, 179, 381}.
    const int top = kCheckboxY + (17 - height) / 2;
    m_checkboxBox = RECT{39, top, 39 + width + 20, top + height};
    graphics.DrawString(m_checkboxCaption.c_str(), -1, &body,
                        Gdiplus::RectF(39, static_cast<float>(top), static_cast<float>(width + 20),
                                       static_cast<float>(height)),
                        &format, &grey);
}

LRESULT CQVTrayExitDialog::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(&paint);
    // Another try at each paint if the background did not load earlier. BeginPaint and EndPaint
    // run even when nothing is drawn, as otherwise Windows would keep sending WM_PAINT.
    if (m_background == nullptr) LoadImages();
    if (dc != nullptr && m_background != nullptr) {
        RECT client{};
        GetClientRect(&client);
        PaintDoubleBuffered(dc, client, [&](HDC memory) {
            DrawBitmapAt(memory, m_background, 0, 0);
            DrawBitmapAt(memory, m_banner, 330, 7);
            Gdiplus::Graphics graphics(memory);
            DrawTexts(graphics, client);
            if (m_picture != nullptr) graphics.DrawImage(m_picture, 20, 70);
        });
    }
    EndPaint(&paint);
    return 0;
}

LRESULT CQVTrayExitDialog::OnButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
    // A press outside the caption is passed on as a press on the title bar, so the window can be
    // dragged by its background.
    if (!Contains(m_checkboxBox, lParam)) PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, lParam);
    SetFocus();
    return 0;
}

LRESULT CQVTrayExitDialog::OnButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&) {
    // Sends the checkbox's own click message, so caption and box share OnToggle.
    if (Contains(m_checkboxBox, lParam)) SendMessage(WM_USER + 404, 0, 0);
    return 0;
}

LRESULT CQVTrayExitDialog::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
    EndDialog(static_cast<int>(kClosed));
    return 0;
}

void CQVTrayExitDialog::StoreDoNotAsk() {
    HKEY key = nullptr;
    // Opens the key or creates it, for the current user only. On failure nothing is stored and the
    // dialog still ends with the user's choice.
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Quorvel\\Tray", 0, nullptr, 0, KEY_READ | KEY_WRITE,
                          nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return;
    }
    const DWORD one = 1;
    ::RegSetValueExW(key, u"TrayExitMessage", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
    ::RegCloseKey(key);
}

LRESULT CQVTrayExitDialog::OnChoice(UINT message, WPARAM, LPARAM, BOOL&) {
    // Both choice buttons arrive here: WM_USER + 402 gives 1525, and the other mapped message,
    // WM_USER + 403, gives 1526.
    const INT_PTR choice = message == WM_USER + 402 ? kExitChoice : kStayChoice;
    // The stored value makes every later shut-down silent, so only the
    // choice to shut down may be remembered: staying is asked again.
    if (m_doNotAsk && choice == kExitChoice) StoreDoNotAsk();
    EndDialog(static_cast<int>(choice));
    return 0;
}

LRESULT CQVTrayExitDialog::OnToggle(UINT, WPARAM, LPARAM, BOOL&) {
    m_doNotAsk = !m_doNotAsk;
    if (m_checkbox != nullptr) m_checkbox->ReloadBitmaps(false, m_doNotAsk ? 1093 : 1094, 0, 0, 0);
    return 0;
}
