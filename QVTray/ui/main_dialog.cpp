#include "ui/main_dialog.h"

#include <atomic>

#include "logging/qv_log.h"
#include "ui/progress_dialog.h"
#include "utilities/qv_file_version.h"
#include "utilities/qv_utilities.h"
#include "win/dialog.h"

namespace {

constexpr char kClass[] = "CQVTrayMainDialog";

std::atomic<CQVTrayMainDialog*> g_mainDialog{nullptr};
std::atomic<bool> g_mainDialogCreated{false};
std::atomic<CQVTrayProgressDialog*> g_progressDialog{nullptr};
std::atomic<bool> g_userIdle{false};

}  // namespace

CQVTrayMainDialog* CQVTrayMainDialog::Instance() { return g_mainDialog.load(); }

CQVTrayProgressDialog* CQVTrayMainDialog::ProgressDialog() { return g_progressDialog.load(); }

CQVTrayMainDialog::CQVTrayMainDialog(IQVInterop* interop, CAppModule* appModule)
    : m_interop(interop), m_appModule(appModule) {}

CQVTrayMainDialog::~CQVTrayMainDialog() { RemoveTrayIcon(); }

bool CreateMainDialog(IQVInterop* interop, CAppModule* appModule) {
    if (g_mainDialog.load() == nullptr) {
        auto* dialog = new CQVTrayMainDialog(interop, appModule);
        g_mainDialog.store(dialog);
        const bool created = dialog->Create(nullptr) != nullptr;
        g_mainDialogCreated.store(created);
        if (!created) {
            // Unpublished before it is deleted: nobody may reach a window that never was.
            g_mainDialog.store(nullptr);
            delete dialog;
        }
    }
    if (CQVTrayMainDialog* dialog = g_mainDialog.load()) dialog->CreateProgressDialog(interop);
    return g_mainDialogCreated.load();
}

bool DestroyMainDialog() {
    CQVTrayMainDialog* dialog = g_mainDialog.load();
    if (dialog != nullptr && g_mainDialogCreated.load()) {
        g_mainDialog.store(nullptr);
        g_mainDialogCreated.store(false);
        if (::IsWindow(dialog->m_hWnd)) dialog->DestroyWindow();
        dialog->m_hWnd = nullptr;
        delete dialog;
    }
    if (CQVTrayProgressDialog* progress = g_progressDialog.exchange(nullptr)) {
        if (::IsWindow(progress->m_hWnd)) {
            progress->ShowWindow(SW_HIDE);
            progress->DestroyWindow();
        }
        delete progress;
    }
    return true;
}

bool CQVTrayMainDialog::CreateProgressDialog(IQVInterop* interop) {
    if (g_progressDialog.load() != nullptr) return false;
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Creating Progress Dialog");
    auto* progress = new CQVTrayProgressDialog(interop, m_appModule);
    if (progress->m_hWnd == nullptr && progress->Create(nullptr) == nullptr) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Unable to create progress dialog window");
        delete progress;
        return false;
    }
    g_progressDialog.store(progress);
    progress->ShowWindow(SW_HIDE);
    std::u16string file;
    CQVUtilities::GetModulePath(file);
    std::u16string program;
    CQVUtilities::GetProgramFileName(program);
    const CQVFileVersion version((file + program).c_str(), false);
    CStringW text;
    text.Format(u"%u.%u.%u.%u", version.major, version.minor, version.release, version.build);
    progress->SetVersionText(text.GetString());
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Creating Progress Dialog, VERSION: %s", text.GetString());
    return true;
}

void CQVTrayMainDialog::SetIdleClientObjectName(LPCWSTR name) { m_idleClientObjectName = name != nullptr ? name : u""; }

void CQVTrayMainDialog::CloseDialog(int code) {
    if (m_appModule != nullptr) {
        if (CMessageLoop* loop = m_appModule->GetMessageLoop()) {
            loop->RemoveMessageFilter(this);
            loop->RemoveIdleHandler(this);
        }
    }
    DestroyWindow();
    ::PostQuitMessage(code);
}

// FIXME: plain message boxes until the balloon and the alert dialog are built.
void CQVTrayMainDialog::ShowInstallingMessage() {
    ::MessageBoxW(nullptr,
                  u"The Quorvel Security product is currently installing. Please wait for the installation to finish "
                  u"before starting the application.",
                  u"Quorvel Security", MB_OK);
}

void CQVTrayMainDialog::ShowFileNotFound() {
    ::MessageBoxW(nullptr,
                  u"Files required by Quorvel Security are missing. Please contact customer support.",
                  u"Quorvel Security File Not Found", MB_OK);
}

void CQVTrayMainDialog::SetIdleState(int idle) {
    g_userIdle.store(idle == 1);
    if (CQVTrayMainDialog* dialog = Instance()) ::PostMessageW(dialog->m_hWnd, QV_WM_IDLECHANGED, 0, 0);
}

// FIXME: the setters below only store their word until the icon, alert and
// timer parts of the window are built.
void CQVTrayMainDialog::SetGameMode(bool on) { m_gameMode.store(on); }
void CQVTrayMainDialog::SetEmergencyMessage(const qvidl_framework::QVMarketingMessage&) {}
void CQVTrayMainDialog::SetEmergencyMessageTimer(bool) {}
void CQVTrayMainDialog::KillEmergencyMessageTimer() {}
void CQVTrayMainDialog::SetNotificationTimer(UINT) {}
void CQVTrayMainDialog::KillNotificationTimer() {}
void CQVTrayMainDialog::StartInstallationAnimation() { ::PostMessageW(m_hWnd, QV_WM_STARTANIMATION, 0, 0); }
void CQVTrayMainDialog::StopInstallationAnimation() { ::PostMessageW(m_hWnd, QV_WM_STOPANIMATION, 0, 0); }
void CQVTrayMainDialog::SetInstallSucceeded(bool succeeded) { m_installSucceeded.store(succeeded); }
void CQVTrayMainDialog::SetBetaEnabled(bool enabled) { m_betaEnabled.store(enabled); }

BOOL CQVTrayMainDialog::PreTranslateMessage(MSG* message) { return ::IsDialogMessageW(m_hWnd, message); }

LRESULT CQVTrayMainDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    SetTooltipText(u"Quorvel Security");
    InstallTrayIcon(true);
    if (m_appModule != nullptr) {
        if (CMessageLoop* loop = m_appModule->GetMessageLoop()) {
            loop->AddMessageFilter(this);
            loop->AddIdleHandler(this);
        }
    }
    SetDefaultMenuCommand(32783);
    SetWindowTextW(m_hWnd, u"QVTrayMainDialog");
    return TRUE;
}

LRESULT CQVTrayMainDialog::OnHide(WORD, WORD, HWND, BOOL&) {
    ShowWindow(SW_HIDE);
    return 0;
}
