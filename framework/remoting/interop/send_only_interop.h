// The base of the IQVInterop faces that only carry messages on (a request
// capture, a transport's face, a hub stand-in): every operation but the two
// sends answers E_NOTIMPL. The IUnknown part is the implementer's.
#pragma once

#include "remoting/interop/iqv_interop.h"

class CQVSendOnlyInterop : public IQVInterop {
public:
    HRESULT AddObject(IUnknown*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT AddObject(IUnknown*, LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT AddPendingClassName(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT RequestShutdown() override { return E_NOTIMPL; }
    HRESULT RequestCategoryPurge(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT PostMainThreadMessage(UINT, WPARAM, LPARAM) override { return E_NOTIMPL; }
    HRESULT NotifyConnections(LPCWSTR, BOOL) override { return E_NOTIMPL; }
    HRESULT NotifySessions(LPCWSTR, BOOL) override { return E_NOTIMPL; }
    HRESULT NotifyPowerEvents(LPCWSTR, BOOL) override { return E_NOTIMPL; }
    HRESULT NotifyTimeChanges(LPCWSTR, BOOL) override { return E_NOTIMPL; }
    HRESULT GetDiagnostics(LPWSTR, DWORD*) override { return E_NOTIMPL; }
    HRESULT MessageLoop() override { return E_NOTIMPL; }
    HRESULT RepostWaitingMessages() override { return E_NOTIMPL; }
    HRESULT PurgePendingClassList() override { return E_NOTIMPL; }
    HRESULT OnSessionChange(DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT OnPowerEvent(DWORD) override { return E_NOTIMPL; }
    HRESULT OnTimeChange() override { return E_NOTIMPL; }
    HRESULT QueueIncomingRequest(IQVInteropMessage*, DWORD) override { return E_NOTIMPL; }
    HRESULT DispatchMessageW(IQVInteropMessage*) override { return E_NOTIMPL; }

protected:
    ~CQVSendOnlyInterop() = default;
};
