// The COM transport to the local consumer service: creates the service's
// object by ProgID, hands it each outgoing message image as a byte array,
// and turns every byte array that comes back (as an event, or fetched by
// Poll) into a message stamped with the endpoint's reply address.
//
// Calling order: CreateSessionId (or BeginSession) first; SetAddress and
// SetClientName as needed; InitializeEndpoint(sink) for events or Connect
// for polling; UninitializeEndpoint or Disconnect; ClearSession; destruction.
//
// Threads: events arrive on a thread of the COM layer, or inside a Send on
// its caller's thread when they came with the answer to it, and may overlap
// with Send and Poll from other threads. The service lock guards the service
// object pointer and the advise; the state lock guards the session
// identifier, the address and the events sink. Both are re-entrant; where
// both are held the service lock is taken first, and no operation takes the
// service lock while it holds the state lock. Neither is held across a call
// into the service's process: a call takes its own reference on the object
// under the service lock and makes the call outside it, so a service that
// stops answering holds up only that call, for the transport's reply bound
// (win/com_remote.h), and never the other callers or the teardown.
#pragma once

#include <atomic>

#include "remoting/endpoint/iqv_endpoint.h"
#include "remoting/endpoint/qv_consumer.h"
#include "remoting/interop/send_only_interop.h"
#include "win/cstring.h"
#include "win/kernel.h"
#include "win/ocidl.h"

inline constexpr const char16_t* QV_ENDPOINT_NO_SESSION_ID = u"[NO SESSION ID]";

class CQVCOMClientEndpoint : public IQVEndpoint, public CQVSendOnlyInterop {
public:
    CQVCOMClientEndpoint();
    // Unadvises, releases the service object and deletes the locks, as ClearSession.
    ~CQVCOMClientEndpoint() override;
    CQVCOMClientEndpoint(const CQVCOMClientEndpoint&) = delete;
    CQVCOMClientEndpoint& operator=(const CQVCOMClientEndpoint&) = delete;

    // --- IQVEndpoint ---
    HRESULT GetAddress(CStringW& address) override;
    HRESULT InitializeEndpoint(IQVEndpointEvents* events) override;
    // Unadvises the event sink (waiting for an event in delivery), tells the
    // sink that the conduit is destroyed and forgets it.
    HRESULT UninitializeEndpoint() override;
    // QV_E_ENDPOINT_FORWARD_FAILED when the service refused the image, its
    // process is gone (RPC_E_SERVER_UNAVAILABLE) or did not answer within the
    // transport's reply bound (RPC_E_TIMEOUT, TransportLimits::replyMs); the
    // transport's status is in the log line. Poll returns those statuses as
    // they are.
    HRESULT Send(IQVInteropMessage* message) override;
    HRESULT SetAddress(LPCWSTR address) override;
    HRESULT SetClientName(LPCWSTR clientName) override;
    HRESULT SetSessionId(LPCWSTR sessionId) override;
    HRESULT BeginSession(LPCWSTR clientName) override;
    // Initialises the locks (once for the endpoint's life, until ClearSession).
    HRESULT CreateSessionId() override;
    // Unadvises, releases the service object, then deletes the locks. Safe
    // twice and before or after destruction's own clean-up.
    HRESULT ClearSession() override;
    HRESULT OnChunk(VARIANT* data) override;
    HRESULT Connect() override;
    HRESULT Disconnect() override;
    // A size mismatch is QV_E_ENDPOINT_POLLED_IMAGE_INVALID: nothing is handed out.
    HRESULT Poll(IQVInteropMessage** message) override;
    // Each handled message is released after HandleMessage.
    HRESULT Listen(LONG messageLimit, DWORD timeoutMs, DWORD pollIntervalMs, const DWORD* stopFlag) override;
    HRESULT HandleMessage(IQVInteropMessage* message) override;

    // --- IQVInterop: the two sends go to Send; the rest is E_NOTIMPL ---
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return 0; }
    ULONG Release() override { return 0; }
    HRESULT SendRequest(IQVInteropMessage* message) override { return Send(message); }
    HRESULT SendRequestEx(IQVInteropMessage* message, DWORD) override { return Send(message); }

    // Listen reads the stop flag of this object (a CQVAutoStopListen) when it
    // is given no flag pointer. Not reference-counted.
    void SetStopSource(IUnknown* source) { m_stopSource = source; }
    // The conduit name: address, a colon, a blank and the session identifier.
    CStringW GetConduitName();
    CStringW GetSessionId();
    CStringW GetClientName();

private:
    // The sink advised on the service's event interface; its IUnknown is not
    // counted: it lives and dies with the endpoint.
    class EventSink final : public IDispatch {
    public:
        explicit EventSink(CQVCOMClientEndpoint& owner) : m_owner(owner) {}
        HRESULT QueryInterface(REFIID riid, void** object) override;
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT GetTypeInfoCount(UINT* count) override;
        HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
        HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override;

    private:
        CQVCOMClientEndpoint& m_owner;
    };

    class Lock {
    public:
        explicit Lock(CRITICAL_SECTION& section) : m_section(section) { EnterCriticalSection(&m_section); }
        ~Lock() { LeaveCriticalSection(&m_section); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        CRITICAL_SECTION& m_section;
    };

    bool LocksReady() const { return m_locksReady.load(); }
    // Creates the service object (retrying); no lock held.
    HRESULT CreateServiceObject(IQVConsumer** service);
    HRESULT AdviseEvents(IQVConsumer* service, IConnectionPoint** point, DWORD* cookie);
    // Creates (and advises) the service object and installs it unless one is
    // there already (QV_E_ENDPOINT_ALREADY_CONNECTED).
    HRESULT Attach(bool advise);
    // The service object with a reference for the caller, or null.
    IQVConsumer* TakeServiceReference();
    // Takes the advise out under the service lock and unadvises outside any lock.
    void UnadviseEvents();
    // Wraps received bytes in a message; the reason it could not, logged.
    HRESULT TakeImage(VARIANT* data, HRESULT tooShort, IQVInteropMessage** message);
    HRESULT NewSessionId();
    CStringW ConduitNameLocked() const;
    bool StopRequested(const DWORD* stopFlag) const;
    void TearDown();

    IUnknown* m_stopSource = nullptr;
    CStringW m_sessionId;
    CStringW m_address;
    CStringW m_clientName;
    CRITICAL_SECTION m_stateLock;
    CRITICAL_SECTION m_serviceLock;
    std::atomic<bool> m_locksReady{false};
    IQVEndpointEvents* m_events = nullptr;
    IQVConsumer* m_service = nullptr;
    IConnectionPoint* m_eventPoint = nullptr;
    DWORD m_adviseCookie = 0;
    EventSink m_eventSink;
};
