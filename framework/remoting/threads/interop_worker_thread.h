// The worker of the thread pools of the hub and of every hosted object: it
// binds itself to the pool owner's thread-pool events and hands each queued
// message to them.
#pragma once

#include <atomic>

#include "remoting/objects/idl_object.h"
#include "win/types.h"

struct OVERLAPPED;

class CQVInteropWorkerThread {
public:
    // A queued request: a message whose reference the owner's handler releases.
    using RequestType = IQVInteropMessage*;

    CQVInteropWorkerThread() = default;
    ~CQVInteropWorkerThread();
    CQVInteropWorkerThread(const CQVInteropWorkerThread&) = delete;
    CQVInteropWorkerThread& operator=(const CQVInteropWorkerThread&) = delete;

    // On the new thread, with the pool's parameter (the owner as IUnknown).
    // Fails when the owner offers no thread-pool events.
    BOOL Initialize(void* workerParameter);
    void Execute(RequestType request, void* workerParameter, OVERLAPPED* overlapped);
    void Terminate(void* workerParameter);

    // A request the pool could not hand to any worker: its reference is dropped.
    static void ReleaseRequest(RequestType request);

private:
    IQVThreadPoolMessageQueueEvents* m_events = nullptr;
    std::atomic<LONG>* m_processed = nullptr;
    std::atomic<LONG>* m_pending = nullptr;
    std::atomic<DWORD>* m_threadId = nullptr;
};
