#include "ui/progress_dialog.h"

#include "remoting/contracts/records.h"

// FIXME: the progress dialog only takes and frees its payloads until its
// pages are built.

CQVTrayProgressDialog::CQVTrayProgressDialog(IQVInterop* interop) : m_interop(interop) {}

CQVTrayProgressDialog::~CQVTrayProgressDialog() = default;

void CQVTrayProgressDialog::SetVersionText(LPCWSTR version) { m_version = version != nullptr ? version : u""; }

BOOL CQVTrayProgressDialog::PreTranslateMessage(MSG*) { return FALSE; }

LRESULT CQVTrayProgressDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    SetWindowTextW(m_hWnd, u"Installer");
    return TRUE;
}

LRESULT CQVTrayProgressDialog::OnModifyAndShowDialog(UINT, WPARAM, LPARAM lParam, BOOL&) {
    delete reinterpret_cast<CQVSerializableList<qvidl_framework_updates::QVInstallationEvent>*>(lParam);
    return 0;
}

LRESULT CQVTrayProgressDialog::OnInstallProgress(UINT, WPARAM, LPARAM lParam, BOOL&) {
    delete reinterpret_cast<CQVInstallProgressUpdate*>(lParam);
    return 0;
}

LRESULT CQVTrayProgressDialog::OnPluginText(UINT, WPARAM, LPARAM lParam, BOOL&) {
    delete reinterpret_cast<CStringW*>(lParam);
    return 0;
}
