// CQVThread: the base of the framework's long-lived worker threads. It owns
// one thread with a message queue, starts it and waits until its loop runs,
// stops it with a quit message and an event, and lets subclasses hook the
// start, every message and the end.
//
// The base loop (OnThreadExecute), on the worker thread:
//   OnThreadBegin()
//   make the queue, set the started event
//   while no stop was requested:
//     GetMessageW; WM_QUIT ends the loop
//     unless a stop came meanwhile or the message number is 0:
//       OnThreadMessage(...), then DispatchMessageW unless the hook handled it
//   OnThreadEnd()
//
// Thread rules: ThreadStart, ThreadStop and ThreadPostMessage may be called
// from any thread; the hooks run on the worker. The object may also be
// destroyed on its own worker thread (from a hook): the destructor then asks
// the loop to end without waiting for itself, and the loop touches the
// object no more. The done event is set when the worker has finished with
// the object. A thread object runs once.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "win/kernel.h"
#include "win/message.h"
#include "win/types.h"

class CQVThread {
public:
    CQVThread();
    virtual ~CQVThread();
    CQVThread(const CQVThread&) = delete;
    CQVThread& operator=(const CQVThread&) = delete;

    // Starts the worker; with `wait`, waits up to `timeoutMs` for its loop to
    // run (the result of that wait is not reported). S_OK,
    // QV_E_THREAD_ALREADY_STARTED, QV_E_THREAD_NO_DONE_EVENT or
    // QV_E_THREAD_NOT_CREATED (nothing is left open).
    virtual HRESULT ThreadStart(bool wait, DWORD timeoutMs);
    // Asks the worker to end; with `wait`, waits for it and closes the
    // thread's handles. S_OK, QV_E_THREAD_NOT_RUNNING or
    // QV_E_THREAD_STOP_WAIT_FAILED.
    virtual HRESULT ThreadStop(bool wait);
    // Posts a thread message unless a stop was requested
    // (QV_E_THREAD_STOP_REQUESTED); the posting's own result is not reported.
    virtual HRESULT ThreadPostMessage(UINT message, WPARAM wParam, LPARAM lParam);

    DWORD ThreadId() const { return threadId_; }

    // The thread creation the objects use; tests replace it to make a start
    // fail. Returns the previous one.
    using ThreadCreator = HANDLE (*)(LPTHREAD_START_ROUTINE routine, LPVOID parameter, LPDWORD threadId);
    static ThreadCreator SetThreadCreator(ThreadCreator creator);

protected:
    virtual HRESULT OnThreadExecute();
    virtual HRESULT OnThreadBegin();
    virtual HRESULT OnThreadMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD time, LONG x,
                                    LONG y, bool& handled);
    virtual HRESULT OnThreadEnd();
    virtual HRESULT ThreadProc();

    // Set by ThreadStop; subclasses that poll wait on it.
    HANDLE StopEvent() const;
    bool StopRequested() const;
    // True once the object was destroyed on its own worker thread: a
    // subclass's loop must then return without touching the object.
    bool Abandoned() const;

private:
    // What the worker needs after the object may be gone: shared by the
    // object and the running worker.
    struct Shared {
        std::atomic<bool> stopRequested{true};
        std::atomic<bool> abandoned{false};
        HANDLE done = nullptr;
        HANDLE stop = nullptr;
        HANDLE started = nullptr;
        HANDLE thread = nullptr;
        // Guards the handles against two ThreadStop calls at once; the last
        // caller that waited for the worker closes them.
        std::mutex stopLock;
        int stopWaiters = 0;
        ~Shared();
    };
    struct StartArguments;

    static DWORD WINAPI _ThreadProc(LPVOID parameter);
    void CloseEvents();

    std::shared_ptr<Shared> shared_;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    bool isStarted_ = false;
};
