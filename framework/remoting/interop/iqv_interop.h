// The one interface through which a sender hands a message on for delivery and
// through which the process's objects reach the interop hub. The hub
// implements every operation; the COM client endpoint and the install-progress
// library's substitute implement only the two sends.
#pragma once

#include "remoting/message/iqv_interop_message.h"
#include "win/types.h"
#include "win/unknwn.h"

// {B739E319-544B-4B59-B766-C9A4E70A60ED}
inline constexpr IID IID_IQVInterop = {0xB739E319, 0x544B, 0x4B59, {0xB7, 0x66, 0xC9, 0xA4, 0xE7, 0x0A, 0x60, 0xED}};

// Ownership: a message passed to any operation stays owned by the caller. An
// implementation that keeps it takes its own reference (or a copy) before it
// returns; the caller releases its reference after the call. No operation
// throws; every one returns a status.
class IQVInterop : public IUnknown {
public:
    // Registers a hosted object under a name made from a new GUID.
    virtual HRESULT AddObject(IUnknown* object, LPCWSTR category) = 0;
    // Registers a hosted object under `name` (its address) and `category` (its location).
    virtual HRESULT AddObject(IUnknown* object, LPCWSTR name, LPCWSTR category) = 0;
    // Asks for the started object of that name to be stopped and removed.
    virtual HRESULT AddPendingClassName(LPCWSTR name) = 0;
    // Ends the message loop of the thread that initialised the hub.
    virtual HRESULT RequestShutdown() = 0;
    // Hands a message on for delivery; the same as SendRequestEx(message, 0).
    virtual HRESULT SendRequest(IQVInteropMessage* message) = 0;
    virtual HRESULT SendRequestEx(IQVInteropMessage* message, DWORD extra) = 0;
    // Stops and removes every started object of `category`, then tells `responder`.
    virtual HRESULT RequestCategoryPurge(LPCWSTR category, LPCWSTR responder) = 0;
    // Posts a thread message to the hub's main thread.
    virtual HRESULT PostMainThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Add or remove (add = FALSE) a listener object, by name, for hub events.
    virtual HRESULT NotifyConnections(LPCWSTR listener, BOOL add) = 0;
    virtual HRESULT NotifySessions(LPCWSTR listener, BOOL add) = 0;
    virtual HRESULT NotifyPowerEvents(LPCWSTR listener, BOOL add) = 0;
    virtual HRESULT NotifyTimeChanges(LPCWSTR listener, BOOL add) = 0;
    // Writes the hub's diagnostics record as JSON text; *sizeInBytes is the
    // buffer's size on entry and the size needed when it is too small.
    virtual HRESULT GetDiagnostics(LPWSTR buffer, DWORD* sizeInBytes) = 0;
    // Runs a message loop on the calling thread until WM_QUIT.
    virtual HRESULT MessageLoop() = 0;
    // Hands the messages that wait for their destination back to the queue.
    virtual HRESULT RepostWaitingMessages() = 0;
    // Does nothing in every implementation.
    virtual HRESULT PurgePendingClassList() = 0;
    virtual HRESULT OnSessionChange(DWORD first, DWORD second) = 0;
    virtual HRESULT OnPowerEvent(DWORD event) = 0;
    virtual HRESULT OnTimeChange() = 0;
    // Queues a message for delivery to an object of this process.
    virtual HRESULT QueueIncomingRequest(IQVInteropMessage* message, DWORD extra) = 0;
    // Delivers a message to the started object that it names.
    virtual HRESULT DispatchMessageW(IQVInteropMessage* message) = 0;

protected:
    ~IQVInterop() = default;
};
