// CQVTrayProgressDialog: the tray's installation and update window, created
// hidden with the main window; the tray object drives it by posted messages
// (payloads become the dialog's, which frees them). It shows the progress
// of an installation, then a result page with up to three buttons.
//
// Main thread only, but for the update flag and the download state, which
// the tray object sets from its own threads.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "remoting/contracts/records.h"
#include "remoting/interop/iqv_interop.h"
#include "ui/buttons/caption_buttons.h"
#include "ui/tray_messages.h"
#include "utilities/qv_product_resources.h"
#include "win/atl_app.h"
#include "win/atl_window.h"
#include "win/gdiplus.h"

enum QVProgressType : INT {
    QVPT_PROGRESS = 0,
    QVPT_FINISHSUCCESS = 1,
    QVPT_FINISHERROR = 2,
    QVPT_FINISHERRORDOWNLOAD = 3,
    QVPT_FINISHWARNING = 4,
    QVPT_FINISHINFO = 5,
};

// Starts `commandLine`: 0, or 0x87FFE1C6 when the process could not start.
HRESULT LaunchApp(LPCWSTR commandLine);

class CQVTrayProgressDialog : public CAxDialogImpl<CQVTrayProgressDialog>,
                              public CUpdateUI<CQVTrayProgressDialog>,
                              public CMessageFilter,
                              public CIdleHandler {
public:
    enum { IDD = 130 };
    // The buttons' identifiers in the accelerator table.
    enum ButtonId : WORD { kRightId = 2, kHelpId = 3, kPrimaryId = 4 };
    static constexpr UINT_PTR kDownloadTimer = 1;
    static constexpr UINT kDownloadLimitMs = 10000;

    // `appModule` gives the message loop of the thread, where the dialog
    // registers its filter; none without it.
    explicit CQVTrayProgressDialog(IQVInterop* interop, CAppModule* appModule = nullptr);
    ~CQVTrayProgressDialog() override;

    void SetVersionText(LPCWSTR version);
    INT GetProgressType() const { return m_progressType; }
    BOOL GetRestartFlag() const { return m_restart; }
    void SetUpdateFlag(BOOL update) { m_update.store(update); }
    void SetDownloadState(BOOL downloading) { m_downloading.store(downloading); }

    void ModifyAndShowDialog(INT installationState,
                             const CQVSerializableList<qvidl_framework_updates::QVInstallationEvent>* events);
    // Destroys the window and ends the thread's message loop.
    void Quit();

    BOOL PreTranslateMessage(MSG* message) override;
    BOOL OnIdle() override { return FALSE; }

    // What the page shows, for the main window and tests.
    const std::u16string& ProgressLine1() const { return m_progressLine1; }
    const std::u16string& ProgressLine2() const { return m_progressLine2; }
    const std::u16string& PluginText() const { return m_pluginText; }
    INT Percent() const { return m_percent; }
    UINT_PTR DownloadTimer() const { return m_downloadTimer; }
    HACCEL AcceleratorTable() const { return m_accelerators; }
    CQVFixedWidthCaptionButton* PrimaryButton() const { return m_primary.get(); }
    CQVFixedWidthCaptionButton* RightButton() const { return m_right.get(); }
    CQVFixedWidthCaptionButton* HelpButton() const { return m_help.get(); }
    CQVFixedWidthCaptionButton* DefaultButton() const;

    BEGIN_UPDATE_UI_MAP(CQVTrayProgressDialog)
    END_UPDATE_UI_MAP()

    BEGIN_MSG_MAP(CQVTrayProgressDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnButtonDown)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(QV_WM_PROGRESSCLOSE, OnHideAndTell)
        MESSAGE_HANDLER(QV_WM_PROGRESSHELP, OnHelp)
        MESSAGE_HANDLER(QV_WM_PROGRESSRESTARTNOW, OnHideAndTell)
        MESSAGE_HANDLER(QV_WM_PROGRESSRESTARTLATER, OnHideAndTell)
        MESSAGE_HANDLER(QV_WM_PLUGINTEXT, OnPluginText)
        MESSAGE_HANDLER(QV_WM_SHOWPROGRESSWINDOW, OnShowProgressWindow)
        MESSAGE_HANDLER(QV_WM_INSTALLPROGRESS, OnInstallProgress)
        MESSAGE_HANDLER(QV_WM_MODIFYANDSHOWDIALOG, OnModifyAndShowDialog)
        MESSAGE_HANDLER(QV_WM_RETRYDOWNLOAD, OnRetryDownload)
        MESSAGE_HANDLER(QV_WM_UNINSTALL, OnUninstall)
        MESSAGE_HANDLER(QV_WM_PROGRESSSIGNIN, OnHideAndTell)
        MESSAGE_HANDLER(QV_WM_PROGRESSFINISH, OnHideAndTell)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnHideAndTell(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnHelp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPluginText(UINT, WPARAM, LPARAM, BOOL&);
    // Other threads show or hide the dialog by posting, never by ShowWindow.
    LRESULT OnShowProgressWindow(UINT, WPARAM wParam, LPARAM, BOOL&) {
        ShowWindow(wParam == SW_HIDE ? SW_HIDE : SW_SHOW);
        return 0;
    }
    LRESULT OnInstallProgress(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnModifyAndShowDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRetryDownload(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnUninstall(UINT, WPARAM, LPARAM, BOOL&);

private:
    enum class Slot { Primary, Right, Help };

    void SetProgressType(INT type);
    void ShowButtons();
    void PlaceButton(std::unique_ptr<CQVFixedWidthCaptionButton>& button, UINT caption, UINT message, int x);
    void ApplyButtonLooks();
    void RebuildAccelerators();
    void KillDownloadTimer();
    void MoveDefault();
    void PressDefault();
    void PostToMainWindow(UINT message);
    void LoadBitmaps();
    void ReleaseBitmaps();
    std::u16string Text(UINT id) const;
    void DrawPage(Gdiplus::Graphics& graphics, const RECT& client);

    IQVInterop* m_interop = nullptr;
    CAppModule* m_appModule = nullptr;
    LONGLONG m_lastTimestamp = 0;
    INT m_progressType = QVPT_PROGRESS;
    CQVProductResources m_resources;
    // Decoded at the first paint: the dialog is made hidden with the main
    // window and most sessions never show it.
    HBITMAP m_background = nullptr;
    SIZE m_backgroundSize{0, 0};
    HBITMAP m_banner = nullptr;
    HBITMAP m_picture = nullptr;
    std::unique_ptr<CQVFixedWidthCaptionButton> m_primary;
    std::unique_ptr<CQVFixedWidthCaptionButton> m_right;
    std::unique_ptr<CQVFixedWidthCaptionButton> m_help;
    UINT m_primaryMessage = 0;
    UINT m_rightMessage = 0;
    bool m_rightUsed = false;
    Slot m_default = Slot::Primary;
    std::u16string m_versionLabel;
    std::u16string m_version;
    std::u16string m_footer;
    std::u16string m_progressLine1;
    std::u16string m_progressLine2;
    std::u16string m_pluginText;
    std::u16string m_companyName;
    std::u16string m_windowTitle;
    std::u16string m_statusLabel;
    INT m_percent = 0;
    RECT m_statusRect{0, 0, 0, 0};
    BOOL m_restart = FALSE;
    std::atomic<BOOL> m_update{FALSE};
    std::atomic<BOOL> m_downloading{FALSE};
    UINT_PTR m_downloadTimer = 0;
    HACCEL m_accelerators = nullptr;
};

// WM_USER+408 carries a heap CStringW. The progress record of WM_USER+409, made by the tray object and freed by the dialog.
struct CQVInstallProgressUpdate {
    std::u16string status;
    std::u16string detail;
    INT percent = 0;
    LONGLONG timestamp = 0;
};
