// The base of the IQVInterop faces that only carry messages on (a request
// capture, a transport's face, a hub stand-in): every operation but the two
// sends does nothing and answers one status, E_NOTIMPL unless the implementer
// gives another (a stand-in whose callers expect success). The IUnknown part
// is the implementer's.
#pragma once

#include "remoting/interop/iqv_interop.h"

class CQVSendOnlyInterop : public IQVInterop {
public:
    HRESULT AddObject(IUnknown*, LPCWSTR) override { return m_unsupported; }
    HRESULT AddObject(IUnknown*, LPCWSTR, LPCWSTR) override { return m_unsupported; }
    HRESULT AddPendingClassName(LPCWSTR) override { return m_unsupported; }
    HRESULT RequestShutdown() override { return m_unsupported; }
    HRESULT RequestCategoryPurge(LPCWSTR, LPCWSTR) override { return m_unsupported; }
    HRESULT PostMainThreadMessage(UINT, WPARAM, LPARAM) override { return m_unsupported; }
    HRESULT NotifyConnections(LPCWSTR, BOOL) override { return m_unsupported; }
    HRESULT NotifySessions(LPCWSTR, BOOL) override { return m_unsupported; }
    HRESULT NotifyPowerEvents(LPCWSTR, BOOL) override { return m_unsupported; }
    HRESULT NotifyTimeChanges(LPCWSTR, BOOL) override { return m_unsupported; }
    HRESULT GetDiagnostics(LPWSTR, DWORD*) override { return m_unsupported; }
    HRESULT MessageLoop() override { return m_unsupported; }
    HRESULT RepostWaitingMessages() override { return m_unsupported; }
    HRESULT PurgePendingClassList() override { return m_unsupported; }
    HRESULT OnSessionChange(DWORD, DWORD) override { return m_unsupported; }
    HRESULT OnPowerEvent(DWORD) override { return m_unsupported; }
    HRESULT OnTimeChange() override { return m_unsupported; }
    HRESULT QueueIncomingRequest(IQVInteropMessage*, DWORD) override { return m_unsupported; }
    HRESULT DispatchMessageW(IQVInteropMessage*) override { return m_unsupported; }

protected:
    explicit CQVSendOnlyInterop(HRESULT unsupported = E_NOTIMPL) : m_unsupported(unsupported) {}
    ~CQVSendOnlyInterop() = default;

private:
    HRESULT m_unsupported;
};
