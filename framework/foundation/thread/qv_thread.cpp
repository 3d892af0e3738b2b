/*
 * Runs a message loop on one worker thread per object and splits the state in two: the object
 * itself, and a reference-counted shared block that outlives whichever side leaves first.
 * ThreadStart opens the events and hands a StartArguments to _ThreadProc, which goes through
 * ThreadProc into OnThreadExecute and its hooks. ThreadStop speaks to the loop through the stop
 * flag, the stop event and a quit message, and the done event is the worker's answer. A successful
 * start is final, since isStarted_ is not cleared again; after a failed one ThreadStart may be
 * called again.
 */
#include "thread/qv_thread.h"

#include "crash/crash_handlers.h"
#include "logging/qv_function_trace.h"
#include "logging/qv_log.h"
#include "win/qv_status.h"

namespace {

constexpr DWORD kThreadCategories = QV_LOGCAT_GENRL | QV_LOGCAT_THRED;

HANDLE CreateWorker(LPTHREAD_START_ROUTINE routine, LPVOID parameter, LPDWORD threadId) {
    return CreateThread(nullptr, 0, routine, parameter, 0, threadId);
}

// Shared by all objects of the process and read at each start; atomic because starts may run on
// several threads.
std::atomic<CQVThread::ThreadCreator> gCreator{&CreateWorker};

void Close(HANDLE& handle) {
    if (handle) CloseHandle(handle);
    handle = nullptr;
}

}  // namespace

// The worker's own reference to the shared part and the object.
struct CQVThread::StartArguments {
    CQVThread* thread;
    std::shared_ptr<Shared> shared;
};

// Runs when the last owner lets go, the object or the worker. Handles that ThreadStop already
// closed are null by then and are skipped.
CQVThread::Shared::~Shared() {
    Close(done);
    Close(stop);
    Close(started);
    Close(thread);
}

CQVThread::ThreadCreator CQVThread::SetThreadCreator(ThreadCreator creator) {
    return gCreator.exchange(creator ? creator : &CreateWorker);
}

CQVThread::CQVThread() : shared_(std::make_shared<Shared>()) { QVTRACE(kThreadCategories, "CQVThread::CQVThread"); }

CQVThread::~CQVThread() {
    QVTRACE(kThreadCategories, "CQVThread::~CQVThread");
    if (threadId_ != 0 && GetCurrentThreadId() == threadId_) {
        // On its own worker: waiting would wait for itself. The loop sees the
        // mark and leaves without touching the object; the shared part keeps
        // the events alive until the worker is done with them.
        shared_->abandoned.store(true);
        ThreadStop(false);
        // The worker is still running on this handle's thread, so the shared part takes it over
        // and closes it when the worker drops the last reference.
        shared_->thread = thread_;
        thread_ = nullptr;
        return;
    }
    // Subclass members are already destroyed here, and the call reaches this class's ThreadStop,
    // not an override. A subclass whose hooks use its own members must stop the worker in its own
    // destructor.
    ThreadStop(true);
    Close(thread_);
}

HANDLE CQVThread::StopEvent() const { return shared_->stop; }
bool CQVThread::StopRequested() const { return shared_->stopRequested.load(); }
bool CQVThread::Abandoned() const { return shared_->abandoned.load(); }

void CQVThread::CloseEvents() {
    Close(shared_->done);
    Close(shared_->stop);
    Close(shared_->started);
}

HRESULT CQVThread::ThreadStart(bool wait, DWORD timeoutMs) {
    QVTRACE(kThreadCategories, "CQVThread::ThreadStart");
    if (isStarted_) return QV_E_THREAD_ALREADY_STARTED;
    QVLOG(QV_LOG_DEBUG, kThreadCategories, "CQVThread::ThreadStart", u"Thread (object %016I64X) requested to start.",
          reinterpret_cast<ULONGLONG>(this));
    shared_->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    shared_->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Without the done event nobody could wait for the end, so only this one is required; the
    // other two are tested for null before they are set.
    if (!shared_->done) {
        CloseEvents();
        return QV_E_THREAD_NO_DONE_EVENT;
    }
    shared_->started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    shared_->stopRequested.store(false);
    auto* arguments = new StartArguments{this, shared_};
    thread_ = gCreator.load()(&_ThreadProc, arguments, &threadId_);
    // On success the worker owns the arguments and frees them; on failure no worker exists, so
    // they are freed here.
    if (!thread_) {
        delete arguments;
        threadId_ = 0;
        CloseEvents();
        // Back to the initial value, so that ThreadPostMessage refuses again.
        shared_->stopRequested.store(true);
        return QV_E_THREAD_NOT_CREATED;
    }
    isStarted_ = true;
    if (wait && shared_->started) WaitForSingleObject(shared_->started, timeoutMs);
    return S_OK;
}

HRESULT CQVThread::ThreadStop(bool wait) {
    QVTRACE(kThreadCategories, "CQVThread::ThreadStop");
    Shared& shared = *shared_;
    HANDLE done = nullptr;
    {
        std::lock_guard<std::mutex> guard(shared.stopLock);
        if (!shared.done || threadId_ == 0) return QV_E_THREAD_NOT_RUNNING;
        QVLOG(QV_LOG_DEBUG, kThreadCategories, "CQVThread::ThreadStop",
              u"Thread (id %d) (object %016I64X) requested to stop.", threadId_, reinterpret_cast<ULONGLONG>(this));
        // The flag must be set before the quit message is posted. If the worker has no queue yet
        // the post is lost, but the loop then finds the flag at its first test.
        shared.stopRequested.store(true);
        if (shared.stop) SetEvent(shared.stop);
        if (wait) {
            // Counted under the lock, so the handle copied below stays open until this caller has
            // finished waiting.
            ++shared.stopWaiters;
            done = shared.done;
        }
    }
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    if (!wait) return S_OK;
    // Not under the lock: the worker itself may ask to stop meanwhile.
    const bool ended = WaitForSingleObject(done, INFINITE) == WAIT_OBJECT_0;
    std::lock_guard<std::mutex> guard(shared.stopLock);
    // With two waiting callers the count goes from 2 to 1 for the first, which leaves the handles
    // alone, and to 0 for the second, which closes them. After a failed wait they stay open, as
    // the worker may still use them.
    if (--shared.stopWaiters == 0 && ended) {
        CloseEvents();
        Close(thread_);
    }
    return ended ? S_OK : QV_E_THREAD_STOP_WAIT_FAILED;
}

HRESULT CQVThread::ThreadPostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    QVTRACE(kThreadCategories, "CQVThread::ThreadPostMessage");
    // The flag starts out true, so posting before a start is refused as well.
    if (shared_->stopRequested.load()) return QV_E_THREAD_STOP_REQUESTED;
    PostThreadMessageW(threadId_, message, wParam, lParam);
    return S_OK;
}

HRESULT CQVThread::OnThreadBegin() { return S_OK; }

HRESULT CQVThread::OnThreadMessage(HWND, UINT, WPARAM, LPARAM, DWORD, LONG, LONG, bool& handled) {
    handled = false;
    return S_OK;
}

HRESULT CQVThread::OnThreadEnd() { return S_OK; }

HRESULT CQVThread::OnThreadExecute() {
    QVTRACE(kThreadCategories, "CQVThread::OnThreadExecute");
    // Held here: the object may be destroyed by a hook on this thread.
    const std::shared_ptr<Shared> shared = shared_;
    OnThreadBegin();
    if (shared->abandoned.load()) return S_OK;
    MSG message;
    // Peeking makes the system create the thread's queue. It has to happen before the started
    // event, so that a caller who waited can post at once, and before the first flag test, so that
    // no stop is missed.
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    if (shared->started) SetEvent(shared->started);
    while (!shared->stopRequested.load()) {
        if (GetMessageW(&message, nullptr, 0, 0) <= 0) break;  // WM_QUIT (or an error)
        // A message that arrives together with a stop is dropped; the loop test then ends the loop
        // and OnThreadEnd still runs.
        if (shared->stopRequested.load() || message.message == 0) continue;
        bool handled = false;
        OnThreadMessage(message.hwnd, message.message, message.wParam, message.lParam, message.time, message.pt.x,
                        message.pt.y, handled);
        // The hook may have destroyed the object, so OnThreadEnd, a virtual call on it, is
        // skipped.
        if (shared->abandoned.load()) return S_OK;
        if (!handled) DispatchMessageW(&message);
    }
    OnThreadEnd();
    return S_OK;
}

HRESULT CQVThread::ThreadProc() {
    QVTRACE(kThreadCategories, "CQVThread::ThreadProc");
    InstallCrashHandlers();
    return OnThreadExecute();
}

DWORD WINAPI CQVThread::_ThreadProc(LPVOID parameter) {
    // Freed at the return, after the last use of the done event; this may release the last
    // reference to the shared part.
    std::unique_ptr<StartArguments> arguments(static_cast<StartArguments*>(parameter));
    QVLOG(QV_LOG_DEBUG, kThreadCategories, "CQVThread::_ThreadProc", u"Thread started.");
    arguments->thread->ThreadProc();
    // The object is not touched from here on; whoever waits may release it.
    if (arguments->shared->done) SetEvent(arguments->shared->done);
    QVLOG(QV_LOG_DEBUG, kThreadCategories, "CQVThread::_ThreadProc", u"Thread Finished.");
    return 0;
}
