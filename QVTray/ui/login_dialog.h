// CQVTrayLoginDialog: the product account's sign-in. A borderless, layered,
// topmost window (template 380) that hands the typed credentials to the
// sign-in object and shows its result, which arrives as QV_WM_LOGINRESULT
// posted to this window. The main window makes it with itself as owner and
// destroys it when it posts QV_WM_LOGINDIALOGCLOSING.
//
// Main thread only.
#pragma once

#include <memory>

#include "ui/login_layout.h"
#include "ui/tray_messages.h"
#include "win/atl_app.h"
#include "win/atl_window.h"
#include "win/cstring.h"
#include "win/gdiplus.h"

class CQVBitmapButton;
class CQVBitmapCaptionButton;
class CQVProductResources;
class CQVTextButton;

class CQVTrayLoginDialog : public CDialogImpl<CQVTrayLoginDialog>, public CMessageFilter {
public:
    enum { IDD = 380 };
    static constexpr UINT_PTR kSignInTimer = 1380;
    static constexpr UINT kSignInTimeoutMs = 15000;
    static constexpr int kFieldLimit = 100;

    // Control ids of the buttons, for the dialog manager's default command
    // and for automation: the message each one posts its dialog.
    static constexpr int kSignInButton = QV_WM_LOGINSIGNIN;
    static constexpr int kCancelButton = QV_WM_LOGINCANCEL;
    static constexpr int kRememberMeBox = QV_WM_LOGINREMEMBERME;
    static constexpr int kAccountLink = QV_WM_LOGINACCOUNTLINK;
    static constexpr int kCloseButton = 1381;

    CQVTrayLoginDialog();
    ~CQVTrayLoginDialog() override;

    BOOL PreTranslateMessage(MSG* message) override;

    // Back to idle; on success closes, on failure shows string `stringId` on
    // the error line.
    void ShowSignInState(bool succeeded, UINT stringId);

    bool IsWaiting() const { return m_waiting; }
    bool IsErrorShown() const { return m_errorShown; }
    bool IsRememberMe() const { return m_rememberMe; }
    const qvtray::LoginLayout& Layout() const { return m_layout; }

    BEGIN_MSG_MAP(CQVTrayLoginDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_SYSKEYDOWN, OnSwallow)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnSwallow)
        MESSAGE_HANDLER(WM_DESTROY, OnSwallow)
        MESSAGE_HANDLER(QV_WM_LOGINCANCEL, OnCancel)
        MESSAGE_HANDLER(QV_WM_LOGINSIGNIN, OnSignIn)
        MESSAGE_HANDLER(QV_WM_LOGINACCOUNTLINK, OnAccountLink)
        MESSAGE_HANDLER(QV_WM_LOGINREMEMBERME, OnRememberMe)
        MESSAGE_HANDLER(QV_WM_LOGINTIMEOUT, OnTimeout)
        MESSAGE_HANDLER(QV_WM_LOGINRESULT, OnResult)
        MESSAGE_HANDLER(QV_WM_LOGINDISPATCHERLINK, OnDispatcherLink)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnKeyDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSwallow(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
    LRESULT OnCancel(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSignIn(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnAccountLink(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRememberMe(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimeout(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnResult(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDispatcherLink(UINT, WPARAM, LPARAM, BOOL&);

protected:
    // The product resource library; a test may hand in its own.
    virtual HMODULE ResourceModule();

private:
    struct Images;

    void LoadButtons();
    // The check box, made again with the image of the remember-me flag.
    void MakeRememberMeBox();
    void LoadTexts();
    void PlaceControls();
    void ShowErrorLine(UINT stringId);
    void SetWaiting(bool waiting);
    void Close(bool succeeded);
    CStringW LoadText(UINT id);
    void PaintBackground(HDC dc);
    void PaintTexts(HDC dc);

    std::unique_ptr<CQVProductResources> m_resources;
    std::unique_ptr<Images> m_images;
    std::unique_ptr<CQVBitmapCaptionButton> m_signInButton;
    std::unique_ptr<CQVBitmapCaptionButton> m_cancelButton;
    std::unique_ptr<CQVBitmapButton> m_rememberMeBox;
    std::unique_ptr<CQVTextButton> m_accountLink;
    std::unique_ptr<CQVBitmapButton> m_closeButton;
    qvtray::LoginLayout m_layout = qvtray::LoginLayout::For(false);
    bool m_errorShown = false;
    bool m_waiting = false;
    bool m_closing = false;
    bool m_rememberMe = false;
    CStringW m_errorText;
    CStringW m_title, m_userLabel, m_passwordLabel, m_rememberMeCaption, m_note;
    CStringW m_userName, m_password;
};
