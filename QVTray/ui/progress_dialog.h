// CQVTrayProgressDialog: the tray's installation and update window, created
// hidden with the main window; the tray object drives it by posted messages.
#pragma once

#include <atomic>
#include <string>

#include "remoting/interop/iqv_interop.h"
#include "ui/tray_messages.h"
#include "win/atl_app.h"
#include "win/atl_window.h"

enum QVProgressType : INT {
    QVPT_PROGRESS = 0,
    QVPT_FINISHSUCCESS = 1,
    QVPT_FINISHERROR = 2,
    QVPT_FINISHERRORDOWNLOAD = 3,
    QVPT_FINISHWARNING = 4,
    QVPT_FINISHINFO = 5,
};

class CQVTrayProgressDialog : public CAxDialogImpl<CQVTrayProgressDialog>,
                              public CUpdateUI<CQVTrayProgressDialog>,
                              public CMessageFilter,
                              public CIdleHandler {
public:
    enum { IDD = 130 };

    explicit CQVTrayProgressDialog(IQVInterop* interop);
    ~CQVTrayProgressDialog() override;

    // Main thread.
    void SetVersionText(LPCWSTR version);
    INT GetProgressType() const { return m_progressType; }
    BOOL GetRestartFlag() const { return m_restart; }

    // Set by the tray object before it posts a state.
    void SetUpdateFlag(BOOL update) { m_update.store(update); }
    void SetDownloadState(BOOL downloading) { m_downloading.store(downloading); }

    BOOL PreTranslateMessage(MSG* message) override;
    BOOL OnIdle() override { return FALSE; }

    BEGIN_UPDATE_UI_MAP(CQVTrayProgressDialog)
    END_UPDATE_UI_MAP()

    BEGIN_MSG_MAP(CQVTrayProgressDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(QV_WM_MODIFYANDSHOWDIALOG, OnModifyAndShowDialog)
        MESSAGE_HANDLER(QV_WM_INSTALLPROGRESS, OnInstallProgress)
        MESSAGE_HANDLER(QV_WM_PLUGINTEXT, OnPluginText)
        MESSAGE_HANDLER(QV_WM_SHOWPROGRESSWINDOW, OnShowProgressWindow)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnModifyAndShowDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnInstallProgress(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPluginText(UINT, WPARAM, LPARAM, BOOL&);
    // Other threads show or hide the dialog by posting, never by ShowWindow.
    LRESULT OnShowProgressWindow(UINT, WPARAM wParam, LPARAM, BOOL&) {
        ShowWindow(wParam == SW_HIDE ? SW_HIDE : SW_SHOW);
        return 0;
    }

protected:
    IQVInterop* m_interop = nullptr;
    INT m_progressType = QVPT_PROGRESS;
    BOOL m_restart = FALSE;
    std::atomic<BOOL> m_update{FALSE};
    std::atomic<BOOL> m_downloading{FALSE};
    std::u16string m_version;
};

// WM_USER+408 carries a heap CStringW. The progress record of WM_USER+409, made by the tray object and freed by the dialog.
struct CQVInstallProgressUpdate {
    std::u16string status;
    std::u16string detail;
    INT percent = 0;
    LONGLONG timestamp = 0;
};
