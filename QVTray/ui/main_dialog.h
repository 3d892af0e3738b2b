// CQVTrayMainDialog: the tray's hidden main window on the main thread, the
// one place where work of other threads reaches the screen. Other threads
// reach it only through the posting setters below.
#pragma once

#include <atomic>
#include <string>

#include "remoting/contracts/records.h"
#include "remoting/interop/iqv_interop.h"
#include "ui/tray_icon_impl.h"
#include "ui/tray_messages.h"
#include "win/atl_app.h"
#include "win/atl_window.h"

class CQVTrayProgressDialog;

class CQVTrayMainDialog : public CDialogImpl<CQVTrayMainDialog>,
                          public CUpdateUI<CQVTrayMainDialog>,
                          public CMessageFilter,
                          public CIdleHandler,
                          public CTrayIconImpl<CQVTrayMainDialog> {
public:
    enum { IDD = 129 };

    CQVTrayMainDialog(IQVInterop* interop, CAppModule* appModule);
    ~CQVTrayMainDialog() override;

    // The one main window and progress dialog of the process (null when none).
    static CQVTrayMainDialog* Instance();
    static CQVTrayProgressDialog* ProgressDialog();

    // Start-up and shutdown, on the main thread.
    bool CreateProgressDialog(IQVInterop* interop);
    void SetIdleClientObjectName(LPCWSTR name);
    void CloseDialog(int code);

    // Notices that need no main window.
    static void ShowInstallingMessage();
    static void ShowFileNotFound();

    // Called on other threads: each only stores a word or posts to the window.
    static void SetIdleState(int idle);
    void SetGameMode(bool on);
    // FIXME: read by the alert listener; the window's game-mode handling may keep it elsewhere.
    bool IsGameMode() const { return m_gameMode.load(); }
    void SetEmergencyMessage(const qvidl_framework::QVMarketingMessage& message);
    void SetEmergencyMessageTimer(bool start);
    void KillEmergencyMessageTimer();
    void SetNotificationTimer(UINT period);
    void KillNotificationTimer();
    void StartInstallationAnimation();
    void StopInstallationAnimation();
    void SetInstallSucceeded(bool succeeded);
    void SetBetaEnabled(bool enabled);

    BOOL PreTranslateMessage(MSG* message) override;
    BOOL OnIdle() override { return FALSE; }

    BEGIN_UPDATE_UI_MAP(CQVTrayMainDialog)
    END_UPDATE_UI_MAP()

    BEGIN_MSG_MAP(CQVTrayMainDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_ID_HANDLER(IDOK, OnHide)
        COMMAND_ID_HANDLER(1005, OnHide)
        COMMAND_ID_HANDLER(1006, OnHide)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnHide(WORD, WORD, HWND, BOOL&);

protected:
    IQVInterop* m_interop = nullptr;
    CAppModule* m_appModule = nullptr;
    std::u16string m_idleClientObjectName;
    std::atomic<bool> m_installSucceeded{false};
    std::atomic<bool> m_betaEnabled{false};
    std::atomic<bool> m_gameMode{false};
};

// Made once between the hub's INITIALIZE and START, with the progress
// dialog; false when the main window could not be created.
bool CreateMainDialog(IQVInterop* interop, CAppModule* appModule);
// Destroys both windows at shutdown.
bool DestroyMainDialog();
