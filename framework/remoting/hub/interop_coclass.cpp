/*
 * Routes messages between hosted objects and conduits and reports conduit, session, power and time
 * events to registered listeners. A sent message is copied, then goes to the dispatcher or the
 * local queue; a pool worker, or the calling thread when pool dispatch is off, looks up the
 * destination among the started objects and calls its ProcessRequest. A message without a receiver
 * waits in a pool that the background thread is asked to repost. A dispatch holds one count of the
 * worker semaphore, so taking all counts halts delivery. Initialize must come first, on the thread
 * that will run MessageLoop.
 */
#include "remoting/hub/interop_coclass.h"

#include <algorithm>

#include "remoting/contracts/proxies.h"
#include "remoting/contracts/records.h"
#include "remoting/message/interop_message.h"
#include "remoting/message/message_fields.h"
#include "remoting/remoting_log.h"
#include "win/casefold.h"
#include "win/guid.h"
#include "win/kernel.h"
#include "win/message.h"
#include "win/window.h"

using qv::remoting::ReadMessageField;
using qv::remoting::ReadMessagePayloadText;
using qv::remoting::detail::Log;
using qv::remoting::detail::TraceScope;

namespace {

constexpr DWORD kHubCategory = 0x200000;
constexpr DWORD kMessageCategories = 0x200740;
constexpr DWORD kGeneralCategory = 0x1;

// A message as the logs name it: its address, at full width.
const void* Id(IQVInteropMessage* message) { return message; }

std::u16string Field(IQVInteropMessage* message, QVIM_FIELD field) { return ReadMessageField(message, field); }

// A set flag takes a message out of delivery: SendRequestEx and DispatchMessageW both skip it and
// still return S_OK. An absent image, or one shorter than the header, counts as not set, which
// keeps the read inside the buffer; the byte copy avoids any need for alignment.
bool Flag1Set(IQVInteropMessage* message) {
    const LPBYTE image = message->GetInternalMessage();
    if (image == nullptr || message->GetSize() < QVIM_HEADER_SIZE) return false;
    DWORD flag = 0;
    std::copy_n(image + QVIM_OFFSET_FLAG1, sizeof flag, reinterpret_cast<BYTE*>(&flag));
    return flag != 0;
}

}  // namespace

CQVInteropCoClass::CQVInteropCoClass() = default;

CQVInteropCoClass::~CQVInteropCoClass() { ReleaseListedObjects(); }

// Objects still listed (critically failed ones, or a hub never taken through
// UNINITIALIZE) hold the hub's references, and may hold one on the hub: drop
// them, so that neither side leaks.
void CQVInteropCoClass::ReleaseListedObjects() {
    // Runs from Uninitialize and again from the destructor, so entries have to leave their list as
    // their references are dropped, or the second run would release them twice.
    for (auto& list : m_lists)
        for (const QVObjectEntry& entry : list.TakeAll()) ReleaseEntry(entry);
}

HRESULT CQVInteropCoClass::FinalConstruct() {
    TraceScope trace(kHubCategory, "CQVInteropCoClass::FinalConstruct");
    return S_OK;
}

void CQVInteropCoClass::FinalRelease() { TraceScope trace(kHubCategory, "CQVInteropCoClass::FinalRelease"); }

HRESULT CQVInteropCoClass::InternalQueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    IUnknown* face = nullptr;
    // Both identifiers get the same pointer: the class reaches IUnknown through several bases, and
    // COM identity requires one fixed answer for IID_IUnknown.
    if (riid == IID_IUnknown || riid == IID_IQVInterop) {
        face = static_cast<IQVInterop*>(this);
    } else if (riid == IID_IQVIDLObject) {
        face = static_cast<IQVIDLObject*>(this);
    } else if (riid == IID_IQVThreadPoolMessageQueueEvents) {
        face = static_cast<IQVThreadPoolMessageQueueEvents*>(this);
    } else {
        return E_NOINTERFACE;
    }
    face->AddRef();
    *object = face;
    return S_OK;
}

LPCWSTR CQVInteropCoClass::ListName(int list) {
    static constexpr LPCWSTR kNames[kListCount] = {
        u"m_objects",        u"m_preinitializedObjects", u"m_initializedObjects",    u"m_startedObjects",
        u"m_stoppedObjects", u"m_uninitializedObjects",  u"m_criticallyFailedObjects"};
    return list >= 0 && list < kListCount ? kNames[list] : u"";
}

// --- Set-up and tear-down -------------------------------------------------------

HRESULT CQVInteropCoClass::Initialize() {
    TraceScope trace(kHubCategory, "CQVInteropCoClass::Initialize");
    if (m_initialized) return E_UNEXPECTED;
    // Created with its full count, one per worker slot, and the same number as its maximum:
    // nothing is held at the start, and a surplus release fails instead of admitting an extra
    // dispatch.
    HANDLE semaphore = CreateSemaphoreW(nullptr, kHubWorkerSlots, kHubWorkerSlots, nullptr);
    if (semaphore == nullptr) return E_FAIL;
    HRESULT hr = InitializeTransitionMachine();
    for (int list = 0; SUCCEEDED(hr) && list < kListCount; ++list) hr = m_lists[list].Initialize();
    if (FAILED(hr)) {
        CloseHandle(semaphore);
        return hr;
    }
    // Published before the background thread starts: while the member is null WaitForWorkerCount
    // fails, and a message dispatched from that thread would be dropped. When the start fails the
    // member is cleared before the handle is closed, so no later wait picks up a closed handle.
    m_workerSemaphore.store(semaphore);
    m_mainThreadId.store(GetCurrentThreadId());
    auto* background = new CQVInteropBackgroundThread(this);
    // Waits for the thread's loop, so that its queue and first timer exist
    // before anything is posted to it.
    hr = background->ThreadStart(true, 10000);
    if (FAILED(hr)) {
        delete background;
        m_workerSemaphore.store(nullptr);
        CloseHandle(semaphore);
        return hr;
    }
    {
        std::lock_guard guard(m_backgroundLock);
        m_background = background;
    }
    m_initialized = true;
    return S_OK;
}

HRESULT CQVInteropCoClass::Uninitialize() {
    TraceScope trace(kHubCategory, "CQVInteropCoClass::Uninitialize");
    CQVInteropBackgroundThread* background = nullptr;
    {
        std::lock_guard guard(m_backgroundLock);
        background = m_background;
        // Cleared under the lock, so posts from here on find no thread and are dropped instead of
        // reaching the object deleted below.
        m_background = nullptr;
    }
    // Stopped outside the lock: a transition on that thread may still post to it.
    if (background != nullptr) {
        background->ThreadStop(true);
        delete background;
    }
    ReleaseListedObjects();
    const HRESULT hr = UninitializeTransitionMachine();
    if (HANDLE semaphore = m_workerSemaphore.exchange(nullptr); semaphore != nullptr) CloseHandle(semaphore);
    m_initialized = false;
    return hr;
}

HRESULT CQVInteropCoClass::ProcessRequest(IQVInteropMessage*) {
    TraceScope trace(kHubCategory, "CQVInteropCoClass::ProcessRequest");
    return S_OK;
}

HRESULT CQVInteropCoClass::QVIDLError(DWORD, DWORD) {
    TraceScope trace(kHubCategory, "CQVInteropCoClass::QVIDLError");
    return S_OK;
}

// --- Registration -------------------------------------------------------------

HRESULT CQVInteropCoClass::AddObject(IUnknown* object, LPCWSTR category) {
    return AddObjectUnderNewName(object, category, nullptr);
}

HRESULT CQVInteropCoClass::AddObjectUnderNewName(IUnknown* object, LPCWSTR category, std::u16string* name) {
    UUID uuid{};
    WCHAR text[kObjectEntryTextUnits] = {};
    UuidCreate(&uuid);
    // The registry form of a GUID takes 38 characters and a terminator, so kObjectEntryTextUnits
    // must be at least 39; with less, StringFromGUID2 writes nothing and the zeroed buffer gives
    // an empty name.
    StringFromGUID2(uuid, text, static_cast<int>(kObjectEntryTextUnits));
    if (name != nullptr) *name = EntryText(text);
    return AddObject(object, text, category);
}

HRESULT CQVInteropCoClass::AddObject(IUnknown* object, LPCWSTR name, LPCWSTR category) {
    TraceScope trace(kHubCategory, "CQVInteropCoClass::AddObject");
    if (object == nullptr) return E_POINTER;
    QVObjectEntry entry;
    CopyEntryText(entry.name, name);
    CopyEntryText(entry.category, category);
    entry.object = object;
    object->AddRef();
    // Attached under the names as stored, so the object knows the name it can be removed by.
    IQVIDLObject* hosted = nullptr;
    // An object without IQVIDLObject is listed all the same, but it gets no Attach and so does not
    // learn its hub or its name.
    if (SUCCEEDED(object->QueryInterface(IID_IQVIDLObject, reinterpret_cast<void**>(&hosted))) && hosted != nullptr) {
        IUnknown* self = nullptr;
        if (SUCCEEDED(static_cast<IQVInterop*>(this)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self)))) {
            hosted->Attach(self, entry.category, entry.name);
            self->Release();
        }
        hosted->Release();
    }
    // Listed after Attach, so the background thread cannot advance an object that does not know
    // its hub yet. Messages are looked up in the started list alone, so one sent to the object
    // before it gets there is parked.
    PutEntry(kObjects, entry);
    PostToBackground(WM_QV_ADVANCE_OBJECTS);
    return S_OK;
}

HRESULT CQVInteropCoClass::AddPendingClassName(LPCWSTR name) {
    TraceScope trace(kHubCategory, "CQVInteropCoClass::AddPendingClassName");
    m_pendingClassNames.Append(EntryText(name));
    PostToBackground(WM_QV_ADVANCE_OBJECTS);
    return S_OK;
}

void CQVInteropCoClass::PostToBackground(UINT message, WPARAM wParam, LPARAM lParam) {
    // Held across the post: Uninitialize takes the pointer out under the same lock before deleting
    // the thread, so the thread cannot vanish in the middle of a post.
    std::lock_guard guard(m_backgroundLock);
    if (m_background != nullptr) m_background->ThreadPostMessage(message, wParam, lParam);
}

HRESULT CQVInteropCoClass::RequestCategoryPurge(LPCWSTR category, LPCWSTR responder) {
    TraceScope trace(kHubCategory, "CQVInteropCoClass::RequestCategoryPurge");
    // Makes a heap copy that outlives the call, as the message is read later on another thread.
    // Null becomes an empty text; "abc" takes 4 units with its terminator. The array form of new
    // obliges whoever frees it to use delete[].
    auto copy = [](LPCWSTR text) {
        const std::u16string value = text != nullptr ? text : u"";
        auto* buffer = new WCHAR[value.size() + 1];
        value.copy(buffer, value.size());
        buffer[value.size()] = u'\0';
        return buffer;
    };
    LPWSTR responderCopy = copy(responder);
    LPWSTR categoryCopy = copy(category);
    bool posted = false;
    {
        std::lock_guard guard(m_backgroundLock);
        posted = m_background != nullptr &&
                 SUCCEEDED(m_background->ThreadPostMessage(WM_QV_PURGE_CONDUIT, reinterpret_cast<WPARAM>(responderCopy),
                                                           reinterpret_cast<LPARAM>(categoryCopy)));
    }
    // A successful post passes both buffers to the background thread; otherwise they are still
    // owned here. FreePurgeStrings takes the responder first and the category second, in the order
    // of the posted parameters.
    if (!posted)
        CQVInteropBackgroundThread::FreePurgeStrings(reinterpret_cast<WPARAM>(responderCopy),
                                                     reinterpret_cast<LPARAM>(categoryCopy));
    return S_OK;
}

// --- Main thread ----------------------------------------------------------------

HRESULT CQVInteropCoClass::RequestShutdown() {
    TraceScope trace(kHubCategory, "CQVInteropCoClass::RequestShutdown");
    if (const DWORD mainThread = m_mainThreadId.load(); mainThread != 0) PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
    return S_OK;
}

HRESULT CQVInteropCoClass::PostMainThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    PostThreadMessageW(m_mainThreadId.load(), message, wParam, lParam);
    return S_OK;
}

HRESULT CQVInteropCoClass::MessageLoop() {
    TraceScope trace(kHubCategory, "CQVInteropCoClass::MessageLoop");
    MSG message{};
    // GetMessageW returns 0 for WM_QUIT, which RequestShutdown posts, and -1 on an error. The
    // comparison ends the loop on both, where a plain truth test would go on after -1 without a
    // new message.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return S_OK;
}

// --- Routing ----------------------------------------------------------------------

HRESULT CQVInteropCoClass::SendRequest(IQVInteropMessage* message) { return SendRequestEx(message, 0); }

// Works on a copy, so the origin set below does not touch the sender's message. The result is S_OK
// on every path, including a null message, a failed copy and a failed dispatch, so it says nothing
// about delivery.
HRESULT CQVInteropCoClass::SendRequestEx(IQVInteropMessage* message, DWORD extra) {
    TraceScope trace(kMessageCategories, "CQVInteropCoClass::SendRequestEx");
    const char* function = "CQVInteropCoClass::SendRequestEx";
    if (message == nullptr) return S_OK;
    Log(QV_LOG_DEBUG, 0x740, function, u"Interop received message %p.", Id(message));
    IQVInteropMessage* copy = CQVInteropMessage::Create(message);
    if (copy == nullptr) return S_OK;
    Log(QV_LOG_DEBUG, 0x740, function, u"Interop message converted from %p to %p.", Id(message), Id(copy));
    ++m_sentMessageCount;
    copy->SetOriginConduit(u"local");
    Log(QV_LOG_DEBUG, 0x740, function, u"Sending message %p.", Id(copy));
    if (!Flag1Set(copy)) {
        const std::u16string conduit = Field(copy, QVIM_FIELD_CONDUIT);
        if (conduit == u"local") {
            Log(QV_LOG_DEBUG, 0x740, function, u"Message %p destination is local. Enqueing on local queue.", Id(copy));
            QueueIncomingRequest(copy, extra);
        } else if (conduit == u"*") {
            Log(QV_LOG_DEBUG, 0x740, function, u"Message %p destination is *. broadcasting AND enqueing", Id(copy));
            QueueIncomingRequest(copy, extra);
        } else {
            Log(QV_LOG_DEBUG, 0x740, function, u"Sending message %p to conduit dispatcher (with conduit %s).",
                Id(copy), conduit.c_str());
            IQVConduitDispatcher* dispatcher = m_dispatcher.load();
            // Having no dispatcher is treated like a failed send: the message is logged as
            // abandoned and, unlike one for a local object, is not parked for another try.
            const HRESULT hr = dispatcher != nullptr ? dispatcher->SendMessageW(copy, conduit.c_str()) : E_FAIL;
            if (FAILED(hr)) {
                Log(QV_LOG_ERROR, 0x740, function,
                    u"Message %p ABANDONED because no conduit is available to service the request or COM connection "
                    u"failed to sendDestID=%s Conduit=%s Func=%s Params=%s",
                    Id(copy), Field(copy, QVIM_FIELD_OBJECT).c_str(), conduit.c_str(),
                    Field(copy, QVIM_FIELD_FUNCTION_NAME).c_str(), ReadMessagePayloadText(copy).c_str());
            }
        }
    }
    // Drops the reference from Create; the local queue took its own in QueueIncomingRequest.
    copy->Release();
    return S_OK;
}

HRESULT CQVInteropCoClass::QueueIncomingRequest(IQVInteropMessage* message, DWORD) {
    const char* function = "CQVInteropCoClass::QueueIncomingRequest";
    if (message == nullptr) return E_POINTER;
    // This reference travels with the message: OnProcessThreadPoolMessage drops it, or this method
    // does when the pool refuses. The caller's own reference is untouched.
    message->AddRef();
    // Without pool dispatch the message is handled here on the caller's thread, and the result of
    // the dispatch comes back instead of that of queueing.
    if (!m_poolDispatch.load()) return OnProcessThreadPoolMessage(message);
    // Counted before the queue call, since a worker may pick the message up before QueueRequest
    // returns; a refusal takes the count back.
    ++m_pendingMessageCount;
    if (m_pools[0].QueueRequest(message)) return S_OK;
    --m_pendingMessageCount;
    // Before START (or after a failed one) the pool does not run yet: the
    // message waits like one whose object is not there.
    if (GetState(0) != QVINTEROPSTATE_STARTED) {
        ParkMessage(message, true);
        // ParkMessage takes a reference of its own for the waiting pool, so the one taken above
        // ends here.
        message->Release();
        return S_OK;
    }
    Log(QV_LOG_ERROR, kMessageCategories, function, u"Unable to add message %p to our local threadpool queue.",
        Id(message));
    message->Release();
    return QV_E_HUB_QUEUE_REFUSED;
}

// Consumes one reference on every path past the null check, so a caller must have taken one for
// it, as QueueIncomingRequest does.
HRESULT CQVInteropCoClass::OnProcessThreadPoolMessage(IQVInteropMessage* message) {
    const char* function = "CQVInteropCoClass::OnProcessThreadPoolMessage";
    if (message == nullptr) return E_POINTER;
    // One semaphore count covers the dispatch. If the wait runs out while delivery is halted, the
    // message is dropped with E_FAIL and not parked.
    if (!WaitForWorkerCount()) {
        Log(QV_LOG_ERROR, kMessageCategories, function,
            u"Message %p not dispatched: message processing stayed halted past the wait limit.", Id(message));
        message->Release();
        return E_FAIL;
    }
    Log(QV_LOG_DEBUG, kMessageCategories, function, u"Dequeued message %p. Dispatching to receiving object",
        Id(message));
    if (m_poolDispatch.load()) ++m_processedMessageCount;
    const HRESULT hr = DispatchMessageW(message);
    // Given back after the receiver has returned: whoever holds all the counts can then rely on no
    // ProcessRequest call from here being in progress.
    ReleaseWorkerCounts(1);
    message->Release();
    return hr;
}

HRESULT CQVInteropCoClass::DispatchMessageW(IQVInteropMessage* message) {
    const char* function = "CQVInteropCoClass::DispatchMessageW";
    if (message == nullptr) return E_POINTER;
    const std::u16string destination = Field(message, QVIM_FIELD_OBJECT);
    Log(QV_LOG_DEBUG, kMessageCategories, function, u"Dispatching %p to %s", Id(message), destination.c_str());
    if (Flag1Set(message)) return S_OK;
    QVObjectEntry entry;
    // Held from the list's lock on: a replacement or a STOP may release the
    // list's own reference while the message is on its way in.
    if (SUCCEEDED(m_lists[kStarted].FindHeld(destination.c_str(), &entry))) {
        IQVIDLObject* object = nullptr;
        // The return value tells whether the object offered IQVIDLObject; what ProcessRequest
        // answers is not passed on. If the query fails, the message is not parked.
        const HRESULT hr = entry.object->QueryInterface(IID_IQVIDLObject, reinterpret_cast<void**>(&object));
        if (SUCCEEDED(hr) && object != nullptr) {
            Log(QV_LOG_DEBUG, kMessageCategories, function,
                u"Object found that can handle message %p.  Passing message to actual object.", Id(message));
            object->ProcessRequest(message);
            object->Release();
        }
        entry.object->Release();
        return hr;
    }
    Log(QV_LOG_DEBUG, kMessageCategories, function,
        u"No object exists to receive message %p.  Placing message in \"pending queue\"", Id(message));
    // Without a name there is no object to wait for, so the message ends here with S_OK instead of
    // being retried.
    if (destination.empty()) {
        Log(QV_LOG_ERROR, kMessageCategories, function,
            u"Message %p ABANDONED because the destination is empty!!! DestID=%s Conduit=%s Func=%s Params=%s",
            Id(message), destination.c_str(), Field(message, QVIM_FIELD_CONDUIT).c_str(),
            Field(message, QVIM_FIELD_FUNCTION_NAME).c_str(), ReadMessagePayloadText(message).c_str());
        return S_OK;
    }
    if (qv::EqualsNoCase(destination, kHubNoDestination)) return S_OK;
    ParkMessage(message, false);
    return S_OK;
}

// A failure counts only while no object is on its way to being started;
// before the hub is STARTED none is, so every attempt counts.
void CQVInteropCoClass::ParkMessage(IQVInteropMessage* message, bool hubNotRunning) {
    const char* function = "CQVInteropCoClass::DispatchMessageW";
    DWORD failures = 0;
    message->GetFailureCount(&failures);
    // The count is read before this attempt is added. Once it has reached kHubMaxDeliveryFailures
    // the message is logged and not kept, and the release that follows in the caller may be its
    // last.
    if (failures >= kHubMaxDeliveryFailures) {
        Log(QV_LOG_ERROR, kMessageCategories, function,
            u"Message %p ABANDONED because no object with the specified destination exists [%s]->[%s], and we failed "
            u"several times already. %s",
            Id(message), Field(message, QVIM_FIELD_ORIGIN_OBJECT).c_str(), Field(message, QVIM_FIELD_OBJECT).c_str(),
            Field(message, QVIM_FIELD_FUNCTION_NAME).c_str());
        return;
    }
    const auto objects = static_cast<unsigned>(m_lists[kObjects].Count());
    const auto preinitialized = static_cast<unsigned>(m_lists[kPreinitialized].Count());
    const auto initialized = static_cast<unsigned>(m_lists[kInitialized].Count());
    const LONG limbo = m_limboCount.load();
    const bool started = !hubNotRunning && GetState(0) == QVINTEROPSTATE_STARTED;
    LPCWSTR note = u"(increment count)";
    // Worked cases for a started hub: O=0, P=0, I=0, L=0 adds a failure, since nothing is on its
    // way that could take the message. O=2 with L=0 adds none and notes the starting queue; O=0
    // with L=1 adds none and notes limbo. Before the hub is started O=2 adds one too. A message
    // can thus wait any number of rounds while objects are still coming up.
    if (!started || (objects == 0 && preinitialized == 0 && initialized == 0 && limbo == 0)) {
        message->IncrementFailureCount();
    } else if (limbo == 0) {
        note = u"(objects in \"starting\" queue)";
    } else {
        note = u"(objects in \"limbo\")";
    }
    Log(QV_LOG_ERROR, kMessageCategories, function,
        u"FailureCount: %d [O=%u;P=%u;I=%u;L=%d;%s] Message %p added to the waiting pool because no object with the "
        u"specified destination exists DestID=%s Conduit=%s Func=%s Params=%s",
        static_cast<int>(failures), objects, preinitialized, initialized, limbo, note, Id(message),
        Field(message, QVIM_FIELD_OBJECT).c_str(), Field(message, QVIM_FIELD_CONDUIT).c_str(),
        Field(message, QVIM_FIELD_FUNCTION_NAME).c_str(), ReadMessagePayloadText(message).c_str());
    // The waiting pool owns this reference until RepostWaitingMessages releases it. The message is
    // appended before the background thread is asked to repost, so that thread finds it.
    message->AddRef();
    m_waitingPool.Append(message);
    std::lock_guard guard(m_backgroundLock);
    if (m_background != nullptr) m_background->RepostWaitingMessages();
}

HRESULT CQVInteropCoClass::RepostWaitingMessages() {
    // Works through what was taken out at the start: a message that has to be parked again goes
    // back into the pool and waits for the next repost, so the loop ends.
    for (IQVInteropMessage* message : m_waitingPool.TakeAll()) {
        Log(QV_LOG_DEBUG, kMessageCategories, "CQVInteropCoClass::RepostWaitingMessages",
            u"Reposting delayed message %p to queue.", Id(message));
        QueueIncomingRequest(message, 0);
        message->Release();
    }
    return S_OK;
}

// --- Worker semaphore -------------------------------------------------------------

bool CQVInteropCoClass::WaitForWorkerCount() {
    HANDLE semaphore = m_workerSemaphore.load();
    // False for a timeout and for a missing semaphore, as after Uninitialize. A count may be given
    // back only after a true result.
    return semaphore != nullptr && WaitForSingleObject(semaphore, m_waitLimitMs.load()) == WAIT_OBJECT_0;
}

void CQVInteropCoClass::ReleaseWorkerCounts(LONG count) {
    if (HANDLE semaphore = m_workerSemaphore.load(); semaphore != nullptr && count > 0)
        ReleaseSemaphore(semaphore, count, nullptr);
}

// Halts delivery by collecting the worker counts one by one, so it waits for dispatches in
// progress to end. The wait limit applies to each count: with, for instance, 4 slots and a limit
// of 1000 ms it can take close to 4000 ms. When a wait fails, the counts already taken stay held
// until destruction. A thread inside ProcessRequest must not create one, because its own dispatch
// holds a count that cannot come back meanwhile.
CQVInteropCoClass::CQVAutoHaltMessageProcessing::CQVAutoHaltMessageProcessing(CQVInteropCoClass& hub) : m_hub(hub) {
    while (m_taken < kHubWorkerSlots && m_hub.WaitForWorkerCount()) ++m_taken;
    if (Held())
        Log(QV_LOG_DEBUG, kHubCategory, "CQVAutoHaltMessageProcessing", u"All thread message processing halted.");
    else
        Log(QV_LOG_ERROR, kHubCategory, "CQVAutoHaltMessageProcessing",
            u"Message processing could not be halted within the wait limit.");
}

CQVInteropCoClass::CQVAutoHaltMessageProcessing::~CQVAutoHaltMessageProcessing() {
    // Gives back what was really taken, which may be less than kHubWorkerSlots after a failed
    // halt; releasing more would push the semaphore past its maximum, and the whole release would
    // fail.
    m_hub.ReleaseWorkerCounts(m_taken);
    if (Held())
        Log(QV_LOG_DEBUG, kHubCategory, "CQVAutoHaltMessageProcessing", u"All thread message processing resumed.");
}

HRESULT CQVInteropCoClass::AllocateWorkerSlot(std::atomic<LONG>** processed, std::atomic<LONG>** pending,
                                              std::atomic<DWORD>** threadId) {
    if (processed == nullptr || pending == nullptr || threadId == nullptr) return E_POINTER;
    // The index rises with each call and is not given back here, so calls past the last slot get
    // E_FAIL and null pointers. The processed counter and the thread identifier belong to one
    // slot; the pending counter is shared by the workers and with QueueIncomingRequest.
    const LONG slot = ++m_nextWorkerSlot;
    if (slot < 0 || slot >= kHubWorkerSlots) {
        *processed = nullptr;
        *pending = nullptr;
        *threadId = nullptr;
        return E_FAIL;
    }
    *processed = &m_workerProcessed[slot];
    *pending = &m_pendingMessageCount;
    *threadId = &m_workerThreadIds[slot];
    return S_OK;
}

// --- Conduit events -----------------------------------------------------------------

HRESULT CQVInteropCoClass::OnConduitMessage(IQVInteropMessage* message) {
    Log(QV_LOG_DEBUG, kMessageCategories, "CQVInteropCoClass::OnConduitMessage",
        u"Received message %p from conduit. Enqueing locally.", Id(message));
    return QueueIncomingRequest(message, 0);
}

HRESULT CQVInteropCoClass::OnConduitEstablished(LPCWSTR conduit) {
    const std::u16string name = conduit != nullptr ? conduit : u"";
    // Recorded before the listeners are copied, while NotifyConnections adds its listener before
    // it copies the conduits. Whichever runs first, a listener registering at the same moment
    // hears of the conduit; it may hear of it twice.
    m_establishedConduits.Append(name);
    FanOut<qvidl_qcfcpp::ConduitListenerProxy>(
        m_connectionListeners, [&](qvidl_qcfcpp::ConduitListenerProxy& proxy, const std::u16string&) {
            proxy.OnConduitEstablished(name.c_str());
        });
    return S_OK;
}

HRESULT CQVInteropCoClass::OnConduitDestroyed(LPCWSTR conduit) {
    const std::u16string name = conduit != nullptr ? conduit : u"";
    // Taken out before the listeners are told, so that one registering from now on is not told
    // that a dead conduit is established. The name goes into the destroyed list before the post,
    // so the background thread finds it there.
    m_establishedConduits.RemoveIfEqual(name);
    m_destroyedConduits.Append(name);
    PostToBackground(WM_QV_PURGE_CONDUITS);
    PostMainThreadMessage(WM_QV_CONDUIT_DESTROYED, 0, 0);
    Log(QV_LOG_DEBUG, kGeneralCategory, "CQVInteropCoClass::OnConduitDestroyed",
        u"Conduit named [%s] destroyed.  Looping through listeners now. ", name.c_str());
    FanOut<qvidl_qcfcpp::ConduitListenerProxy>(
        m_connectionListeners, [&](qvidl_qcfcpp::ConduitListenerProxy& proxy, const std::u16string& listener) {
            Log(QV_LOG_DEBUG, kGeneralCategory, "CQVInteropCoClass::OnConduitDestroyed", u"Found listener [%s]. ",
                listener.c_str());
            proxy.OnConduitDestroyed(name.c_str());
        });
    return S_OK;
}

// The transport broke under a sender: the process winds down from its main
// thread, whichever thread sent.
HRESULT CQVInteropCoClass::OnConduitBroken(LPCWSTR) { return RequestShutdown(); }

// --- Listeners ------------------------------------------------------------------------

template <typename Proxy, typename Send>
void CQVInteropCoClass::FanOut(CQVNameSet& listeners, Send send) {
    Proxy proxy;
    // Loops over a copy, so a listener may be added or removed during the sends. The one proxy is
    // aimed anew for each name and sends through the hub itself, so a notification takes the
    // ordinary message route.
    for (const std::u16string& listener : listeners.CopyAll()) {
        proxy.AimAt(this, listener.c_str());
        send(proxy, listener);
    }
}

HRESULT CQVInteropCoClass::NotifyConnections(LPCWSTR listener, BOOL add) {
    const std::u16string name = listener != nullptr ? listener : u"";
    if (!add) {
        m_connectionListeners.RemoveIfEqual(name);
        return S_OK;
    }
    // A name that is already listed gets no second replay of the established conduits, and the
    // caller still receives S_OK.
    if (FAILED(m_connectionListeners.AddUnique(name))) return S_OK;
    qvidl_qcfcpp::ConduitListenerProxy proxy(this, name.c_str());
    for (const std::u16string& conduit : m_establishedConduits.CopyAll()) proxy.OnConduitEstablished(conduit.c_str());
    return S_OK;
}

namespace {

// Adding a name twice and removing an unknown one both end in S_OK. Unlike NotifyConnections, this
// replays nothing to a new listener.
HRESULT Notify(CQVNameSet& set, LPCWSTR listener, BOOL add) {
    const std::u16string name = listener != nullptr ? listener : u"";
    if (add)
        set.AddUnique(name);
    else
        set.RemoveIfEqual(name);
    return S_OK;
}

}  // namespace

HRESULT CQVInteropCoClass::NotifySessions(LPCWSTR listener, BOOL add) { return Notify(m_sessionListeners, listener, add); }
HRESULT CQVInteropCoClass::NotifyPowerEvents(LPCWSTR listener, BOOL add) {
    return Notify(m_powerListeners, listener, add);
}
HRESULT CQVInteropCoClass::NotifyTimeChanges(LPCWSTR listener, BOOL add) {
    return Notify(m_timeListeners, listener, add);
}

HRESULT CQVInteropCoClass::OnSessionChange(DWORD first, DWORD second) {
    FanOut<qvidl_qcfcpp::SessionListenerProxy>(m_sessionListeners,
                                               [&](qvidl_qcfcpp::SessionListenerProxy& proxy, const std::u16string&) {
                                                   proxy.OnSessionChange(static_cast<INT>(first),
                                                                         static_cast<INT>(second));
                                               });
    return S_OK;
}

HRESULT CQVInteropCoClass::OnPowerEvent(DWORD event) {
    FanOut<qvidl_qcfcpp::PowerEventListenerProxy>(
        m_powerListeners, [&](qvidl_qcfcpp::PowerEventListenerProxy& proxy, const std::u16string&) {
            proxy.OnPowerEvent(static_cast<INT>(event));
        });
    return S_OK;
}

HRESULT CQVInteropCoClass::OnTimeChange() {
    FanOut<qvidl_qcfcpp::TimeChangeListenerProxy>(
        m_timeListeners,
        [&](qvidl_qcfcpp::TimeChangeListenerProxy& proxy, const std::u16string&) { proxy.OnTimeChange(); });
    return S_OK;
}

// --- Diagnostics --------------------------------------------------------------------------

HRESULT CQVInteropCoClass::GetDiagnostics(LPWSTR buffer, DWORD* sizeInBytes) {
    if (sizeInBytes == nullptr) return E_POINTER;
    qvidl_qcfcpp::QVDiagnostics diagnostics;
    // One entry per slot, whether or not a worker has taken it. The counters are read one after
    // another while workers go on, so the figures need not agree with each other.
    for (int slot = 0; slot < kHubWorkerSlots; ++slot) {
        qvidl_qcfcpp::QVThreadDiagnostics thread;
        thread.processedMessageCount = m_workerProcessed[slot].load();
        thread.threadId = static_cast<INT>(m_workerThreadIds[slot].load());
        diagnostics.threadDiagnostics.AddTail(thread);
    }
    diagnostics.processedMessageCount = m_processedMessageCount.load();
    diagnostics.sentMessageCount = m_sentMessageCount.load();
    diagnostics.pendingMessageCount = m_pendingMessageCount.load();
    std::u16string text;
    const HRESULT hr = diagnostics.SerializeToString(text);
    if (FAILED(hr)) return hr;
    // The size is in bytes with the terminator: a text of 100 units needs (100 + 1) * 2 = 202. A
    // null buffer or a smaller size stores 202 and returns E_OUTOFMEMORY, so a caller can ask
    // first and call again. The text is built anew on each call and its counters may have gained
    // digits, so the second call can need more.
    const DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
    if (*sizeInBytes < needed || buffer == nullptr) {
        *sizeInBytes = needed;
        return E_OUTOFMEMORY;
    }
    const std::size_t units = std::min<std::size_t>(text.size() + 1, *sizeInBytes / sizeof(WCHAR));
    std::copy_n(text.c_str(), units, buffer);
    return S_OK;
}
