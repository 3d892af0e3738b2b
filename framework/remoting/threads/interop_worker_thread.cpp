/*
 * Ties one pool thread to its owner's event interface. Initialize obtains that interface and,
 * where the owner grants them, shared counter cells; Execute then updates the cells and passes
 * each message on, and Terminate gives the interface back. The worker holds one reference on the
 * interface from Initialize until Terminate or the destructor.
 */
#include "remoting/threads/interop_worker_thread.h"

#include "remoting/remoting_log.h"
#include "win/kernel.h"

using qv::remoting::detail::Log;

namespace {
constexpr DWORD kWorkerCategories = 0x200002;
}

CQVInteropWorkerThread::~CQVInteropWorkerThread() {
    if (m_events != nullptr) m_events->Release();
}

BOOL CQVInteropWorkerThread::Initialize(void* workerParameter) {
    m_events = nullptr;
    m_processed = nullptr;
    m_pending = nullptr;
    m_threadId = nullptr;
    auto* owner = static_cast<IUnknown*>(workerParameter);
    if (owner == nullptr ||
        FAILED(owner->QueryInterface(IID_IQVThreadPoolMessageQueueEvents, reinterpret_cast<void**>(&m_events))) ||
        m_events == nullptr) {
        m_events = nullptr;
        return FALSE;
    }
    // Hosted objects keep no per-worker counters: their refusal leaves the cells unset.
    if (FAILED(m_events->AllocateWorkerSlot(&m_processed, &m_pending, &m_threadId))) {
        m_processed = nullptr;
        m_pending = nullptr;
        m_threadId = nullptr;
    }
    // Must run on the worker thread itself, since the id stored is that of the caller.
    if (m_threadId != nullptr) m_threadId->store(GetCurrentThreadId());
    Log(QV_LOG_DEBUG, kWorkerCategories, "CQVInteropWorkerThread::Initialize", u"Thread started.");
    return TRUE;
}

void CQVInteropWorkerThread::Execute(RequestType request, void*, OVERLAPPED*) {
    if (m_processed != nullptr) ++*m_processed;
    // Lowered before the handler runs, so a message in progress no longer counts as pending.
    if (m_pending != nullptr) --*m_pending;
    if (m_events != nullptr) {
        m_events->OnProcessThreadPoolMessage(request);
    } else {
        // With no handler to take over the message's reference, it is dropped here.
        ReleaseRequest(request);
    }
}

void CQVInteropWorkerThread::Terminate(void*) {
    if (m_events != nullptr) {
        m_events->Release();
        // Cleared so that the destructor does not release the same reference twice.
        m_events = nullptr;
    }
    Log(QV_LOG_DEBUG, kWorkerCategories, "CQVInteropWorkerThread::Terminate", u"Thread Finished.");
}

void CQVInteropWorkerThread::ReleaseRequest(RequestType request) {
    if (request != nullptr) request->Release();
}
