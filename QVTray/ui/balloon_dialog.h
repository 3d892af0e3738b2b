// CQVTrayBalloonDialog: the tray's own notification pop-up above the
// notification area, for an alert (kind 1) or a long operation of the
// service (kind 0): a title, a text, an icon, up to three action links, a
// close button, an expiry, and a fade-out at the end. Answers its item once.
// Main thread only; all timers are window timers.
#pragma once

#include <memory>
#include <string>

#include "core/alert_holder.h"
#include "remoting/contracts/records.h"
#include "remoting/interop/iqv_interop.h"
#include "ui/buttons/bitmap_button.h"
#include "ui/text_button.h"
#include "utilities/qv_product_resources.h"
#include "win/atl_window.h"
#include "win/gdiplus.h"

class CQVTrayBalloonDialog : public CDialogImpl<CQVTrayBalloonDialog>, public CQVTrayAlertHolderWindow {
public:
    enum { IDD = 317 };
    enum Kind : INT { kLongOperation = 0, kAlert = 1 };
    static constexpr UINT_PTR kAnimationTimer = 1216;
    static constexpr UINT_PTR kExpiryTimer = 1217;
    static constexpr UINT_PTR kFadeTimer = 1218;
    static constexpr INT kDeleteAlertAction = 32038;
    static constexpr INT kTimedOutValue = 1457;
    static constexpr int kFadeSteps = 20;

    // A balloon run modally (DoModal) when `modal` is set.
    explicit CQVTrayBalloonDialog(bool modal);
    // A modeless balloon that posts WM_USER+110 to `notify` when it closes.
    explicit CQVTrayBalloonDialog(HWND notify);
    ~CQVTrayBalloonDialog() override;

    HRESULT SetInfoAlert(const qvidl_framework::QVAlert* alert, const qvidl_framework::QVAlertTemplate* alertTemplate);
    HRESULT UpdateLongOperation(const qvidl_framework::QVLongOperation* operation);
    void UpdateStrings(LPCWSTR title, LPCWSTR description);
    void HandleActionItem(UINT message, bool timedOut);
    bool IsPastExpirationTime() const;

    // For the main window and tests.
    INT Kind() const { return m_kind; }
    int ActionItemCount() const { return m_actionCount; }
    const qvidl_framework::QVAlertTemplateItem& ActionItem(int index) const { return m_items[index]; }
    int FadeStepsLeft() const { return m_fadeSteps; }
    bool Responded() const { return m_responded; }
    CQVBitmapButton* CloseButton() const { return m_close.get(); }
    CQVTextButton* Link(int index) const { return m_links[index].get(); }

    BEGIN_MSG_MAP(CQVTrayBalloonDialog)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnButtonDown)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_RANGE_HANDLER(WM_USER + 151, WM_USER + 191, OnBalloonMessage)
    END_MSG_MAP()

private:
    void Construct();
    void MakeFontsAndBrushes();
    void ReleaseFontsAndBrushes();
    void LoadImages();
    void ReleaseImages();
    void LoadIcon();
    void StartExpiryHandling();
    void StartFade();
    void FadeStep();
    void Close();
    void DrawFrame(HDC dc);
    void MakeButtons();
    void ActionItemsFromAlert(const qvidl_framework::QVAlert& alert, const qvidl_framework::QVAlertTemplate* tmpl);

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnBalloonMessage(UINT, WPARAM, LPARAM, BOOL&);

    INT m_kind = kAlert;
    HWND m_notify = nullptr;
    bool m_modal = false;
    bool m_autoHandle = true;
    INT m_alertType = 1;
    INT m_templateType = 0;
    std::u16string m_defaultData;
    INT m_defaultAction = 0;
    qvidl_framework::QVAlertTemplateItem m_items[3];
    int m_actionCount = 0;
    bool m_responded = false;
    qvidl_framework::QVLongOperation m_operation;
    qvidl_framework::QVAlert m_alert;
    LONGLONG m_expires = 0;
    std::u16string m_title;
    std::u16string m_description;
    CQVProductResources m_resources;
    Gdiplus::Font* m_titleFont = nullptr;
    Gdiplus::Font* m_textFont = nullptr;
    Gdiplus::SolidBrush* m_blue = nullptr;
    Gdiplus::SolidBrush* m_grey = nullptr;
    HBITMAP m_background = nullptr;
    Gdiplus::Bitmap* m_icon = nullptr;
    HGLOBAL m_iconMemory = nullptr;
    Gdiplus::Bitmap* m_frame = nullptr;
    HGLOBAL m_frameMemory = nullptr;
    std::unique_ptr<CQVBitmapButton> m_close;
    std::unique_ptr<CQVTextButton> m_links[3];
    int m_animationFrame = 0;
    int m_fadeSteps = 0;
    HRGN m_region = nullptr;
};
