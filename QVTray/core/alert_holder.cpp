#include "core/alert_holder.h"

CQVTrayAlertHolder::CQVTrayAlertHolder() : m_mutex(::CreateMutexW(nullptr, FALSE, nullptr)) {}

CQVTrayAlertHolder::~CQVTrayAlertHolder() {
    if (m_mutex != nullptr) ::CloseHandle(m_mutex);
}

ULONG CQVTrayAlertHolder::AddRef() { return ++m_references; }

ULONG CQVTrayAlertHolder::Release() {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
}

bool CQVTrayAlertHolder::WaitForMutex(DWORD milliseconds) {
    return m_mutex != nullptr && ::WaitForSingleObject(m_mutex, milliseconds) == WAIT_OBJECT_0;
}

BOOL CQVTrayAlertHolder::ReleaseMutex() { return m_mutex != nullptr ? ::ReleaseMutex(m_mutex) : FALSE; }

void CQVTrayAlertHolderWindow::Attach(CQVTrayAlertHolder* holder) {
    if (holder != nullptr) {
        holder->AddRef();
        holder->m_window = this;
    }
    CQVTrayAlertHolder* old = m_holder;
    m_holder = holder;
    if (old != nullptr) {
        if (old->m_window == this) old->m_window = nullptr;
        old->Release();
    }
}
