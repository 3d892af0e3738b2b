// CQVTrayExitDialog: the modal question before the tray shuts down: a
// heading, a text, two choices, a close button and a "do not ask again" box.
// Ends with 1 (closed), 1525 (shut down) or 1526 (keep running).
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "remoting/interop/iqv_interop.h"
#include "ui/buttons/caption_buttons.h"
#include "utilities/qv_product_resources.h"
#include "win/atl_app.h"
#include "win/atl_window.h"
#include "win/gdiplus.h"

class CQVTrayExitDialog : public CDialogImpl<CQVTrayExitDialog>,
                          public CUpdateUI<CQVTrayExitDialog>,
                          public CMessageFilter {
public:
    enum { IDD = 268 };

    // The answer that goes on with the shut-down, and the one that stays.
    static constexpr INT_PTR kExitChoice = 1525;
    static constexpr INT_PTR kStayChoice = 1526;
    static constexpr INT_PTR kClosed = 1;

    explicit CQVTrayExitDialog(IQVInterop* interop = nullptr);
    ~CQVTrayExitDialog() override;

    BOOL PreTranslateMessage(MSG* message) override;
    bool IsDoNotAskChecked() const { return m_doNotAsk; }
    // Where a click toggles the box (set when it is drawn).
    const RECT& CheckboxCaptionBox() const { return m_checkboxBox; }

    BEGIN_UPDATE_UI_MAP(CQVTrayExitDialog)
    END_UPDATE_UI_MAP()

    BEGIN_MSG_MAP(CQVTrayExitDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnButtonUp)
        MESSAGE_HANDLER(WM_USER + 401, OnClose)
        MESSAGE_HANDLER(WM_USER + 402, OnChoice)
        MESSAGE_HANDLER(WM_USER + 403, OnChoice)
        MESSAGE_HANDLER(WM_USER + 404, OnToggle)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnChoice(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnToggle(UINT, WPARAM, LPARAM, BOOL&);

    void LoadImages();
    void ReleaseImages();
    void DrawTexts(Gdiplus::Graphics& graphics, const RECT& client);
    static void StoreDoNotAsk();

    CQVProductResources m_resources;
    std::u16string m_heading;
    std::u16string m_body;
    std::u16string m_firstCaption;
    std::u16string m_secondCaption;
    std::u16string m_checkboxCaption;
    std::unique_ptr<CQVBitmapButton> m_closeButton;
    std::unique_ptr<CQVFixedWidthCaptionButton> m_firstChoice;
    std::unique_ptr<CQVFixedWidthCaptionButton> m_secondChoice;
    std::unique_ptr<CQVBitmapButton> m_checkbox;
    bool m_doNotAsk = false;
    RECT m_checkboxBox{0, 0, 0, 0};
    HBITMAP m_background = nullptr;
    HBITMAP m_banner = nullptr;
    Gdiplus::Bitmap* m_picture = nullptr;
    HGLOBAL m_pictureMemory = nullptr;
};
