/*
 * Exchanges message images with a COM service object, as byte arrays in VARIANTs. CreateSessionId
 * must come first, since it makes the two locks the connection and traffic calls need.
 * InitializeEndpoint then attaches with events, which arrive through the sink in OnChunk; Connect
 * attaches without them, for Poll and Listen. Both paths build messages in TakeImage and stamp
 * them with the conduit name. m_stateLock guards identity and the event receiver, m_serviceLock
 * the service and its event connection; calls that wait on the service run outside both.
 */
#include "remoting/endpoint/com_client_endpoint.h"

#include <cstring>
#include <new>

#include "remoting/endpoint/auto_stop_listen.h"
#include "remoting/message/interop_message.h"
#include "remoting/remoting_log.h"
#include "win/com.h"
#include "win/guid.h"
#include "win/qv_status.h"

using qv::remoting::detail::Log;

namespace {

constexpr DWORD kLevelCritical = 1;
constexpr DWORD kLevelError = 2;
constexpr DWORD kLevelDebug = 16;
constexpr DWORD kCategoryGeneral = 0x1;
constexpr DWORD kCategoryInstall = 0x20;

// Class context of the service object: in-process, local and remote server.
constexpr DWORD kServiceContext = 0x15;
// Ten attempts with a pause after each but the last: a service that never appears costs nine
// pauses of 1000 ms, so 9 seconds plus the calls themselves.
constexpr int kCreationAttempts = 10;
constexpr DWORD kCreationRetryMs = 1000;

// A GUID's text is 38 characters with its braces, 39 with the terminator, so 50 units hold it.
CStringW NewUuidText() {
    UUID uuid;
    UuidCreate(&uuid);
    OLECHAR text[50] = {};
    StringFromGUID2(uuid, text, 50);
    return CStringW(text);
}

// The bytes of a one-dimensional byte array VARIANT; anything else has none.
bool ByteArrayOf(const VARIANT* data, const BYTE*& bytes, DWORD& count) {
    // Cleared first because TakeImage ignores the result and relies on a count of 0 for anything
    // that is not a byte array.
    bytes = nullptr;
    count = 0;
    if (data == nullptr || data->vt != (VT_ARRAY | VT_UI1) || data->parray == nullptr ||
        data->parray->cDims != 1 || data->parray->cbElements != 1) {
        return false;
    }
    bytes = static_cast<const BYTE*>(data->parray->pvData);
    count = data->parray->rgsabound[0].cElements;
    return true;
}

}  // namespace

CQVCOMClientEndpoint::CQVCOMClientEndpoint() : m_sessionId(QV_ENDPOINT_NO_SESSION_ID), m_eventSink(*this) {}

CQVCOMClientEndpoint::~CQVCOMClientEndpoint() { TearDown(); }

// --- Event sink --------------------------------------------------------------------------

HRESULT CQVCOMClientEndpoint::EventSink::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__IQVConsumerEvents) {
        *object = static_cast<IDispatch*>(this);
        // No reference is taken: the sink is a member of the endpoint and lives as long as it
        // does, whatever its clients hold.
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CQVCOMClientEndpoint::EventSink::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CQVCOMClientEndpoint::EventSink::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                                EXCEPINFO*, UINT*) {
    if (member != QV_CONSUMER_DISPID_CHUNK) return DISP_E_MEMBERNOTFOUND;
    if (params == nullptr || params->cArgs != 1 || params->rgvarg == nullptr) return DISP_E_BADPARAMCOUNT;
    return m_owner.OnChunk(&params->rgvarg[0]);
}

// --- Identity ------------------------------------------------------------------------------

HRESULT CQVCOMClientEndpoint::QueryInterface(REFIID, void** object) {
    if (object != nullptr) *object = nullptr;
    return E_FAIL;
}

HRESULT CQVCOMClientEndpoint::CreateSessionId() {
    // Only the first call since construction or TearDown makes the locks; initialising a critical
    // section that is in use would destroy its state.
    if (!m_locksReady.exchange(true)) {
        InitializeCriticalSection(&m_stateLock);
        InitializeCriticalSection(&m_serviceLock);
    }
    Lock state(m_stateLock);
    m_sessionId = QV_ENDPOINT_NO_SESSION_ID;
    if (m_address.IsEmpty()) m_address = NewUuidText();
    return S_OK;
}

HRESULT CQVCOMClientEndpoint::BeginSession(LPCWSTR clientName) {
    const HRESULT hr = CreateSessionId();
    if (SUCCEEDED(hr)) SetClientName(clientName);
    return hr;
}

HRESULT CQVCOMClientEndpoint::ClearSession() {
    TearDown();
    return S_OK;
}

// Ends event delivery, then lets go of the service, then deletes the locks. An event still in
// delivery may need either lock, so they go last. A second call finds the locks gone and does
// nothing, so ClearSession and the destructor can both run it.
void CQVCOMClientEndpoint::TearDown() {
    if (!LocksReady()) return;
    UnadviseEvents();
    IQVConsumer* service = nullptr;
    {
        Lock lock(m_serviceLock);
        service = m_service;
        m_service = nullptr;
    }
    // Outside the lock: the last release ends the connection and its event thread.
    if (service != nullptr) service->Release();
    if (m_locksReady.exchange(false)) {
        DeleteCriticalSection(&m_stateLock);
        DeleteCriticalSection(&m_serviceLock);
    }
}

// Until CreateSessionId has made the locks, this and the accessors below touch the fields
// directly; that stage belongs to a single thread.
HRESULT CQVCOMClientEndpoint::GetAddress(CStringW& address) {
    if (!LocksReady()) {
        address = m_address;
        return S_OK;
    }
    Lock state(m_stateLock);
    address = m_address;
    return S_OK;
}

HRESULT CQVCOMClientEndpoint::SetAddress(LPCWSTR address) {
    if (!LocksReady()) {
        m_address = address;
        return S_OK;
    }
    Lock state(m_stateLock);
    m_address = address;
    return S_OK;
}

HRESULT CQVCOMClientEndpoint::SetClientName(LPCWSTR clientName) {
    if (!LocksReady()) {
        m_clientName = clientName;
        return S_OK;
    }
    Lock state(m_stateLock);
    m_clientName = clientName;
    return S_OK;
}

CStringW CQVCOMClientEndpoint::GetClientName() {
    if (!LocksReady()) return m_clientName;
    Lock state(m_stateLock);
    return m_clientName;
}

CStringW CQVCOMClientEndpoint::GetSessionId() {
    if (!LocksReady()) return m_sessionId;
    Lock state(m_stateLock);
    return m_sessionId;
}

// The address "Server" with session "{1}" gives "Server: {1}", which a message sent to location
// "Server" reaches by prefix. The caller holds m_stateLock once it exists, so both parts belong
// together.
CStringW CQVCOMClientEndpoint::ConduitNameLocked() const { return m_address + u": " + m_sessionId; }

CStringW CQVCOMClientEndpoint::GetConduitName() {
    if (!LocksReady()) return ConduitNameLocked();
    Lock state(m_stateLock);
    return ConduitNameLocked();
}

// Moves the conduit to another session and reports the change. With a receiver set, going from no
// session to {1} sends only the established event, from {1} to {2} both, and from {2} to no
// session only the destroyed one. Setting the current id again reports nothing, and before
// CreateSessionId the call has no effect.
HRESULT CQVCOMClientEndpoint::SetSessionId(LPCWSTR sessionId) {
    if (!LocksReady()) return S_OK;
    Lock state(m_stateLock);
    const CStringW next(sessionId);
    if (next == m_sessionId) return S_OK;
    if (m_events != nullptr && m_sessionId != QV_ENDPOINT_NO_SESSION_ID) {
        // Sent before the id changes, so the event names the session that ends.
        m_events->OnConduitDestroyed(ConduitNameLocked(), this);
    }
    m_sessionId = next;
    if (m_sessionId != QV_ENDPOINT_NO_SESSION_ID && m_events != nullptr) {
        m_events->OnConduitEstablished(ConduitNameLocked(), this);
    }
    return S_OK;
}

HRESULT CQVCOMClientEndpoint::NewSessionId() { return SetSessionId(NewUuidText()); }

// --- Connection --------------------------------------------------------------------------

HRESULT CQVCOMClientEndpoint::CreateServiceObject(IQVConsumer** service) {
    *service = nullptr;
    qv::remoting::RegisterQVConsumerMarshaller();
    HRESULT hr = E_FAIL;
    for (int attempt = 1; attempt <= kCreationAttempts; ++attempt) {
        CLSID clsid;
        hr = CLSIDFromProgID(QV_CONSUMER_PROGID, &clsid);
        if (SUCCEEDED(hr)) {
            hr = CoCreateInstance(clsid, nullptr, kServiceContext, IID_IQVConsumer, reinterpret_cast<void**>(service));
        }
        if (SUCCEEDED(hr)) return hr;
        if (attempt < kCreationAttempts) {
            Log(kLevelError, kCategoryGeneral, "CQVCOMClientEndpoint::CreateServiceObject",
                u"HRESULT: 0x%X. CoCreateInstance on QVConsumerService.QVConsumer.  Retrying...", hr);
            Sleep(kCreationRetryMs);
        } else {
            Log(kLevelError, kCategoryGeneral, "CQVCOMClientEndpoint::CreateServiceObject",
                u"HRESULT: 0x%X. CoCreateInstance on QVConsumerService.QVConsumer failed for the final time", hr);
        }
    }
    return hr;
}

// On success the caller owns the connection point reference and the cookie, and needs both to
// unadvise. On failure it gets null and has nothing to clean up.
HRESULT CQVCOMClientEndpoint::AdviseEvents(IQVConsumer* service, IConnectionPoint** point, DWORD* cookie) {
    *point = nullptr;
    *cookie = 0;
    IConnectionPointContainer* container = nullptr;
    HRESULT hr = service->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (SUCCEEDED(hr)) {
        hr = container->FindConnectionPoint(DIID__IQVConsumerEvents, point);
        container->Release();
    }
    if (SUCCEEDED(hr)) hr = (*point)->Advise(&m_eventSink, cookie);
    if (FAILED(hr)) {
        if (*point != nullptr) (*point)->Release();
        *point = nullptr;
        Log(kLevelError, kCategoryGeneral, "CQVCOMClientEndpoint::InitializeEndpoint",
            u"HRESULT: 0x%X. Advise on IFileManagerEvents", hr);
        return hr;
    }
    return S_OK;
}

IQVConsumer* CQVCOMClientEndpoint::TakeServiceReference() {
    Lock lock(m_serviceLock);
    // Referenced under the lock, so TearDown on another thread cannot drop the last reference
    // between the read and the caller's use. The caller releases it.
    if (m_service != nullptr) m_service->AddRef();
    return m_service;
}

HRESULT CQVCOMClientEndpoint::Attach(bool advise) {
    IQVConsumer* existing = TakeServiceReference();
    if (existing != nullptr) {
        existing->Release();
        return QV_E_ENDPOINT_ALREADY_CONNECTED;
    }
    // Made and advised outside the locks: both wait on the service's process.
    IQVConsumer* service = nullptr;
    HRESULT hr = CreateServiceObject(&service);
    IConnectionPoint* point = nullptr;
    DWORD cookie = 0;
    if (SUCCEEDED(hr) && advise) hr = AdviseEvents(service, &point, &cookie);
    if (SUCCEEDED(hr)) {
        Lock lock(m_serviceLock);
        if (m_service == nullptr) {
            m_service = service;
            m_eventPoint = point;
            m_adviseCookie = cookie;
            // Cleared once the members own them, so the cleanup below undoes only what was not
            // handed over.
            service = nullptr;
            point = nullptr;
        } else {
            hr = QV_E_ENDPOINT_ALREADY_CONNECTED;  // another thread attached meanwhile
        }
    }
    if (point != nullptr) {
        point->Unadvise(cookie);
        point->Release();
    }
    if (service != nullptr) service->Release();
    return hr;
}

void CQVCOMClientEndpoint::UnadviseEvents() {
    IConnectionPoint* point = nullptr;
    DWORD cookie = 0;
    {
        Lock lock(m_serviceLock);
        // Taken and cleared in one step, so of two threads only one unadvises and releases.
        point = m_eventPoint;
        cookie = m_adviseCookie;
        m_eventPoint = nullptr;
        m_adviseCookie = 0;
    }
    if (point == nullptr) return;
    // Waits for an event in delivery, which may want either lock.
    point->Unadvise(cookie);
    point->Release();
}

HRESULT CQVCOMClientEndpoint::InitializeEndpoint(IQVEndpointEvents* events) {
    if (!LocksReady()) return E_UNEXPECTED;
    {
        Lock state(m_stateLock);
        // Stored before attaching, because a chunk can arrive as soon as the sink is advised.
        m_events = events;
    }
    const HRESULT hr = Attach(true);
    if (SUCCEEDED(hr)) NewSessionId();
    return hr;
}

HRESULT CQVCOMClientEndpoint::Connect() {
    if (!LocksReady()) return E_UNEXPECTED;
    HRESULT hr = Attach(false);
    // A polling endpoint that is already connected fails with E_FAIL, as before.
    if (hr == QV_E_ENDPOINT_ALREADY_CONNECTED) hr = E_FAIL;
    if (SUCCEEDED(hr)) NewSessionId();
    return hr;
}

HRESULT CQVCOMClientEndpoint::UninitializeEndpoint() {
    if (!LocksReady()) return S_OK;
    // Done before m_stateLock is taken: Unadvise waits for a running OnChunk, which needs that
    // lock to finish.
    UnadviseEvents();
    Lock state(m_stateLock);
    if (m_events != nullptr) m_events->OnConduitDestroyed(ConduitNameLocked(), this);
    // Clearing it makes a repeated call report nothing. The service reference stays until
    // TearDown.
    m_events = nullptr;
    return S_OK;
}

HRESULT CQVCOMClientEndpoint::Disconnect() { return UninitializeEndpoint(); }

// --- Traffic -----------------------------------------------------------------------------

HRESULT CQVCOMClientEndpoint::Send(IQVInteropMessage* message) {
    if (!LocksReady()) return E_UNEXPECTED;
    if (message == nullptr || message->GetInternalMessage() == nullptr) return E_POINTER;
    // Nothing thrown may leave this block: the dispatcher lowers its count of sends under way only
    // after Send returns, and RemoveEndpoint waits for that count.
    try {
        const DWORD size = message->GetSize();
        VARIANT data;
        VariantInit(&data);
        data.vt = VT_ARRAY | VT_UI1;
        data.parray = SafeArrayCreateVector(VT_UI1, 0, size);
        if (data.parray == nullptr) throw std::bad_alloc();
        std::memcpy(data.parray->pvData, message->GetInternalMessage(), size);
        HRESULT hr = S_OK;
        IQVConsumer* service = TakeServiceReference();
        if (service != nullptr) {
            hr = service->ForwardData(data);
            service->Release();
        }
        VariantClear(&data);
        if (FAILED(hr)) {
            Log(kLevelCritical, kCategoryGeneral, "gForwardData", u"ERROR!!! Forward of Data FAILED.  %lX", hr);
            return QV_E_ENDPOINT_FORWARD_FAILED;
        }
        return S_OK;
    } catch (...) {
        Log(kLevelCritical, kCategoryGeneral, "gForwardData", u"ERROR!!! Forward of Data FAILED.  %lX",
            QV_E_ENDPOINT_FORWARD_EXCEPTION);
        return QV_E_ENDPOINT_FORWARD_EXCEPTION;
    }
}

// Turns a byte array into a message that the caller must release. An array below the minimum gives
// the caller's own code, and one whose length differs from the size in the message gives S_FALSE:
// 500 bytes holding a message of 480 are dropped that way. Callers must therefore tell S_FALSE
// from S_OK, since SUCCEEDED accepts both.
HRESULT CQVCOMClientEndpoint::TakeImage(VARIANT* data, HRESULT tooShort, IQVInteropMessage** message) {
    *message = nullptr;
    const BYTE* bytes = nullptr;
    DWORD count = 0;
    ByteArrayOf(data, bytes, count);
    if (count < QVIM_SMALLEST_RECEIVED_IMAGE) {
        Log(kLevelCritical, kCategoryGeneral, "CQVCOMClientEndpoint::OnChunk",
            u"ERROR!!! Size of actual data received is not large enough.");
        return tooShort;
    }
    LPBYTE image = CQVInteropMessage::AllocateImage(count);
    if (image == nullptr) return E_OUTOFMEMORY;
    std::memcpy(image, bytes, count);
    CQVInteropMessage* received = CQVInteropMessage::Create(image);
    if (received == nullptr) {
        CQVInteropMessage::FreeImage(image);
        return E_OUTOFMEMORY;
    }
    if (received->GetSize() != count) {
        Log(kLevelCritical, kCategoryGeneral, "CQVCOMClientEndpoint::OnChunk",
            u"ERROR!!! Size contained in QVInteropMessage does not match size of actual data transmitted.");
        received->Release();
        return S_FALSE;
    }
    *message = received;
    return S_OK;
}

HRESULT CQVCOMClientEndpoint::OnChunk(VARIANT* data) {
    if (!LocksReady()) return E_UNEXPECTED;
    IQVInteropMessage* message = nullptr;
    const HRESULT hr = TakeImage(data, QV_E_ENDPOINT_EVENT_TOO_SHORT, &message);
    // A size mismatch is already logged and dropped, and the event's sender is told S_OK; other
    // failures go back to it.
    if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
    {
        Lock state(m_stateLock);
        message->SetOriginConduit(ConduitNameLocked());
        // Called with m_stateLock held, so UninitializeEndpoint cannot clear the receiver in the
        // middle of a delivery. A receiver that keeps the message takes its own reference, as the
        // one held here is released below.
        if (m_events != nullptr) m_events->OnMessage(message);
    }
    message->Release();
    return S_OK;
}

HRESULT CQVCOMClientEndpoint::Poll(IQVInteropMessage** message) {
    if (message == nullptr) return E_POINTER;
    *message = nullptr;
    if (!LocksReady()) return QV_E_ENDPOINT_NO_SERVICE;
    HRESULT hr = QV_E_ENDPOINT_NO_SERVICE;
    VARIANT data;
    VariantInit(&data);
    IQVConsumer* service = TakeServiceReference();
    if (service != nullptr) {
        // A failure goes back unchanged, which matters to Listen: it keeps polling on
        // QV_E_ENDPOINT_NOTHING_WAITING and stops on other failures.
        hr = service->RetrieveData(&data);
        service->Release();
    }
    if (FAILED(hr)) {
        VariantClear(&data);
        return hr;
    }
    IQVInteropMessage* received = nullptr;
    hr = TakeImage(&data, QV_E_ENDPOINT_POLLED_IMAGE_INVALID, &received);
    VariantClear(&data);
    // A lying size field hands nothing out and says so.
    if (hr == S_FALSE) return QV_E_ENDPOINT_POLLED_IMAGE_INVALID;
    if (FAILED(hr)) return hr;
    {
        Lock state(m_stateLock);
        received->SetOriginConduit(ConduitNameLocked());
    }
    *message = received;
    return S_OK;
}

bool CQVCOMClientEndpoint::StopRequested(const DWORD* stopFlag) const {
    // A flag passed by the caller decides alone; m_stopSource is asked only without one. The
    // acquire read pairs with the release store in SetStop.
    if (stopFlag != nullptr) return __atomic_load_n(stopFlag, __ATOMIC_ACQUIRE) != 0;
    auto* source = dynamic_cast<CQVAutoStopListen*>(m_stopSource);
    return source != nullptr && source->GetStop() != 0;
}

// Polls until the limit, the timeout, a stop or a failure other than QV_E_ENDPOINT_NOTHING_WAITING
// ends it, and returns S_OK in each case. A limit below 1 or a timeout of 0 means none. The first
// poll runs even if stop is already set.
HRESULT CQVCOMClientEndpoint::Listen(LONG messageLimit, DWORD timeoutMs, DWORD pollIntervalMs, const DWORD* stopFlag) {
    HRESULT status = QV_E_ENDPOINT_NOTHING_WAITING;
    LONG count = 0;
    DWORD elapsed = 0;
    const DWORD start = GetTickCount();
    bool stopped = false;
    while ((status == QV_E_ENDPOINT_NOTHING_WAITING || SUCCEEDED(status)) && !stopped) {
        IQVInteropMessage* message = nullptr;
        status = Poll(&message);
        if (status == S_OK && message != nullptr) {
            HandleMessage(message);
            message->Release();
            ++count;
        }
        if (messageLimit >= 1 && count >= messageLimit) {
            status = S_OK;
            Log(kLevelError, kCategoryInstall, "CQVCOMClientEndpoint::Listen",
                u"Terminate Listen - Message limit reached.");
            break;
        }
        // Compares the time measured in the round before. With a timeout of 1000 ms, an interval
        // of 400 ms and instant empty polls, the rounds compare 0, 0, 400, 800 and 1200, so it
        // ends in the fifth, about 1600 ms after the start.
        if (timeoutMs != 0 && elapsed >= timeoutMs) {
            status = QV_E_ENDPOINT_LISTEN_TIMED_OUT;
            Log(kLevelError, kCategoryInstall, "CQVCOMClientEndpoint::Listen", u"Terminate Listen - Timed out");
            break;
        }
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms.
        if (timeoutMs != 0) elapsed = GetTickCount() - start;
        // No pause after a received message, so a backlog is drained without delay.
        if (status != S_OK && pollIntervalMs != 0) Sleep(pollIntervalMs);
        stopped = StopRequested(stopFlag);
    }
    if (stopped) {
        Log(kLevelError, kCategoryInstall, "CQVCOMClientEndpoint::Listen",
            u"Terminate Listen - Terminate flag was set.");
    }
    Log(kLevelDebug, kCategoryInstall, "CQVCOMClientEndpoint::Listen", u"Finished listening.");
    return S_OK;
}

// Listen ignores this result and releases the message afterwards, so a handler that keeps it needs
// its own reference.
HRESULT CQVCOMClientEndpoint::HandleMessage(IQVInteropMessage*) { return E_NOTIMPL; }
