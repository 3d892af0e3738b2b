// CQVAlertDialog: one alert of the service (or a message box or emergency
// message of the main window) as a borderless, layered, topmost window: the
// rows of its template laid out and painted (alert_layout.cpp), its action
// buttons, links and check boxes, a details section the user opens and
// closes, and an expiry countdown. Run modally or modeless.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/alert_holder.h"
#include "remoting/contracts/records.h"
#include "ui/alert_layout.h"
#include "ui/buttons/bitmap_button.h"
#include "ui/dialog_base.h"
#include "win/atl_app.h"
#include "win/atl_window.h"
#include "win/gdiplus.h"

// The object has to outlive its window, and the alert and template should be set before the window
// is created, because OnInitDialog makes controls only for the items present then. Items and
// controls each have one owning vector; the other lists and the items' control members hold plain
// pointers into them, so rebuilding or clearing an owner invalidates those pointers.
class CQVAlertDialog : public CDialogImpl<CQVAlertDialog>,
                       public CQVTrayDialogBase,
                       public CQVTrayAlertHolderWindow,
                       public CMessageFilter {
public:
    enum { IDD = 268 };
    // The kind picks the smallest height, the right margin, the frame bitmaps, whether a close
    // button appears, and which message tells the parent of a modeless dialog that it is done.
    enum Kind : INT { kAlert = 0, kMessageBox = 1, kEmergency = 2 };
    // Click messages fill WM_USER + 202 to 210, directly below kClose at 211. Raising kMaxButtons
    // without moving the others would make a button's message close the alert.
    static constexpr UINT kFirstButton = WM_USER + 202;
    static constexpr int kMaxButtons = 9;
    static constexpr UINT kClose = WM_USER + 211;
    static constexpr UINT kToggle = WM_USER + 212;
    // Fifty boxes take WM_USER + 251 to 300, just below the countdown tick at 301, so this range
    // cannot grow either.
    static constexpr UINT kFirstCheckbox = WM_USER + 251;
    static constexpr int kMaxCheckboxes = 50;
    static constexpr UINT kCountdownTick = WM_USER + 301;
    static constexpr UINT_PTR kCountdownTimer = 1456;
    // Reported as the answer's value on a timeout, so it should differ from every action id a
    // template uses.
    static constexpr INT kTimedOutValue = 1457;

    // With modal set, closing calls EndDialog, which is right only for a window started by
    // DoModal; a modeless dialog needs a parent to hear of its end.
    explicit CQVAlertDialog(HWND parent = nullptr, INT kind = kAlert, bool modal = false);
    ~CQVAlertDialog() override;

    void SetTemplate(const qvidl_framework::QVAlertTemplate* alertTemplate);
    void SetAlert(const qvidl_framework::QVAlert* alert);
    // The answer after closing: the value, with the data text and the bits
    // of the ticked check boxes.
    INT GetResponse(std::u16string& data, DWORD& checkboxBits) const;
    bool HasExpired() const;
    // Answers the alert as timed out (1457) and closes.
    void HandleAlertTimeout();

    BOOL PreTranslateMessage(MSG*) override { return FALSE; }

    // The layout (alert_layout.cpp).
    void BuildItemLists();
    bool MeasureTextLine(Gdiplus::Graphics* graphics, const Gdiplus::Font* font, const std::u16string& text,
                         int& width, int& height) const;
    bool MeasureWrappedText(Gdiplus::Graphics* graphics, const Gdiplus::Font* font, const std::u16string& text,
                            int startWidth, int startHeight, int widest, int lineLimit, int& width,
                            int& height) const;
    bool MeasureItem(SIZE& running, int x, CQVAlertLayoutItem& item, int rowButtonWidth);
    void MeasureDetails(SIZE running, SIZE& details);
    bool ComputeDialogSize(int& width, int& height);
    void PlaceControls(int clientWidth);
    void PlaceButtonRow(const std::vector<CQVAlertLayoutItem*>& row, int y, int clientWidth);
    void ShowDetailsControls();
    void DrawItems(Gdiplus::Graphics& graphics, const std::vector<CQVAlertLayoutItem*>& list, POINT start,
                   bool topLevel);
    int HitTestCheckbox(POINT point) const;
    DWORD GetCheckboxBits() const;
    INT GetDefaultActionId() const;
    const CQVAlertLayoutItem* FindButtonItem(UINT message) const;

    // For the main window and tests.
    const std::vector<CQVAlertLayoutItem*>& MainList() const { return m_main; }
    const std::vector<CQVAlertLayoutItem*>& DetailsList() const { return m_details; }
    bool DetailsShown() const { return m_detailsShown; }
    SIZE DetailsSize() const { return m_detailsSize; }
    POINT TogglePosition() const { return m_togglePosition; }
    // The index is not checked; it must be below the number of check boxes.
    bool IsChecked(int index) const { return m_checkboxes[static_cast<std::size_t>(index)].first; }
    int FocusedIndex() const { return m_focused; }
    SIZE HeaderArea() const;

    BEGIN_MSG_MAP(CQVAlertDialog)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnButtonUp)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_RANGE_HANDLER(kFirstButton, kFirstButton + kMaxButtons - 1, OnButtonMessage)
        MESSAGE_HANDLER(kClose, OnCloseMessage)
        MESSAGE_HANDLER(kToggle, OnToggleMessage)
        MESSAGE_RANGE_HANDLER(kFirstCheckbox, kFirstCheckbox + kMaxCheckboxes - 1, OnCheckboxMessage)
        MESSAGE_HANDLER(kCountdownTick, OnCountdownTick)
    END_MSG_MAP()

private:
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnKeyDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnButtonMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCloseMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnToggleMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCheckboxMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCountdownTick(UINT, WPARAM, LPARAM, BOOL&);

    void ToggleDetails();
    void StoreResponse(const CQVAlertLayoutItem* pressed);
    void CloseWith(INT value);
    void MakeButtons(const std::vector<CQVAlertLayoutItem*>& list, int& number);
    void MakeToggle();
    void MoveToggle();
    void ReplaceRegion(int width, int height);
    // Type 8 alone takes its rows from a supplied template. Without an alert this is false, even
    // if a template is set.
    bool IsTemplated() const { return m_haveAlert && m_alert.alertType == 8; }
    int RightMargin() const { return m_kind == kMessageBox ? 15 : 35; }
    // A lower bound on the computed height, applied both at creation and on each toggle.
    int MinimumHeight() const { return m_kind == kMessageBox ? 171 : 230; }
    int RowButtonWidth(const std::vector<CQVAlertLayoutItem*>& list, int row) const;
    bool ToggleCaptionHit(LPARAM clientPoint) const;
    void DrawCountdownLine(Gdiplus::Graphics& graphics, const Gdiplus::RectF& box, bool save);
    void RedrawCountdown();
    std::u16string Text(UINT id) const;

    // Receives the closing message of a modeless dialog; not owned.
    HWND m_parent = nullptr;
    INT m_kind = kAlert;
    bool m_modal = false;
    bool m_haveAlert = false;
    qvidl_framework::QVAlert m_alert;
    std::unique_ptr<qvidl_framework::QVAlertTemplate> m_template;
    // Owns the layout items that the main, details and check box lists point to.
    std::vector<std::unique_ptr<CQVAlertLayoutItem>> m_items;
    std::vector<CQVAlertLayoutItem*> m_main;
    std::vector<CQVAlertLayoutItem*> m_details;
    // The ticked state beside its item; the position in the list is the offset from
    // kFirstCheckbox.
    std::vector<std::pair<bool, CQVAlertLayoutItem*>> m_checkboxes;
    // Owns the buttons and links made by MakeButtons, for both lists together.
    std::vector<std::unique_ptr<CQVQuadStateButton>> m_controls;
    // Click message and action id of each button made, in order of creation.
    std::vector<std::pair<UINT, INT>> m_actions;
    int m_highestRow = -1;
    // Changed before the layout is computed again, so that measuring and placing see the new
    // state.
    bool m_detailsShown = false;
    SIZE m_detailsSize{0, 0};
    POINT m_detailsPosition{0, 0};
    // The text beside the toggle; clicking it works like clicking the toggle itself, but only
    // while it is not empty.
    std::u16string m_toggleCaption;
    SIZE m_toggleCaptionSize{0, 0};
    POINT m_togglePosition{0, 0};
    std::unique_ptr<CQVBitmapButton> m_toggle;
    std::u16string m_countdownFirst;
    std::u16string m_countdownSecond;
    RECT m_countdownBox{0, 0, 0, 0};
    // A GDI bitmap owned by the dialog and deleted in the destructor.
    HBITMAP m_countdownPixels = nullptr;
    Gdiplus::StringFormat m_format;
    Gdiplus::Font m_titleFont;
    Gdiplus::Font m_textFont;
    Gdiplus::SolidBrush m_black{Gdiplus::Color(0, 0, 0)};
    Gdiplus::SolidBrush m_red{Gdiplus::Color(203, 48, 52)};
    // Index into m_main of the item reached by Tab, or -1 for none. It is separate from the
    // Windows keyboard focus, which stays on the dialog so that it receives the keys.
    int m_focused = -1;
    // The dialog's own copy of the window's shape; the window holds another, which the system
    // frees.
    HRGN m_region = nullptr;
    HDC m_drawingDc = nullptr;  // the memory DC while a paint draws the items
    // Owned together with m_headerMemory, and freed before it.
    Gdiplus::Bitmap* m_header = nullptr;
    HGLOBAL m_headerMemory = nullptr;
    // The three response members are written by StoreResponse before the dialog closes and stay
    // readable after the window is gone. Until then they hold an empty text and zeros.
    std::u16string m_responseData;
    DWORD m_responseBits = 0;
    INT m_responseValue = 0;
};
