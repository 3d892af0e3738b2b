// CThreadPool: a fixed set of threads that run queued requests through a
// worker object, one per thread, first in first out from one queue per pool.
//
// A Worker type provides:
//   typedef ... RequestType;                       // copyable or movable
//   BOOL Initialize(void* workerParam);            // on the new thread, first
//   void Execute(RequestType request, void* workerParam, OVERLAPPED* overlapped);
//   void Terminate(void* workerParam);             // on the thread, last
// and optionally
//   static void ReleaseRequest(RequestType& request);
// which the pool calls for every queued request that it throws away (see
// Shutdown). Without it a thrown-away request is only destroyed, so a request
// type that owns something without freeing it in its destructor (a counted
// pointer, say) must come with the hook. The worker object is made on its
// thread, Terminate runs only after a successful Initialize, and Execute
// always gets a null OVERLAPPED: the queue stands in for a completion port.
//
// Thread-safety: QueueRequest and GetSize may be called from any thread,
// also from inside Execute. Initialize and Shutdown are the owner's, one at a
// time, never from a pool thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "win/clock.h"
#include "win/file.h"
#include "win/kernel.h"
#include "win/types.h"

namespace qv::atl::detail {

// What the pool and its threads share. A thread that outlives a Shutdown
// holds its own reference, so nothing it touches goes away under it.
template <typename Request>
struct ThreadPoolQueue {
    std::mutex lock;
    std::condition_variable changed;
    // An empty entry is a stop marker: the thread that takes it ends.
    std::deque<std::optional<Request>> items;
    bool abandoned = false;
    int initialisedThreads = 0;
    int failedThreads = 0;
};

}  // namespace qv::atl::detail

template <typename Worker>
class CThreadPool {
public:
    using RequestType = typename Worker::RequestType;

    // Shutdown(0) waits this long for the threads.
    static constexpr DWORD kDefaultShutdownWaitMs = 36'000;

    CThreadPool() = default;
    ~CThreadPool() { Shutdown(); }
    CThreadPool(const CThreadPool&) = delete;
    CThreadPool& operator=(const CThreadPool&) = delete;

    // Starts the threads and returns once every worker's Initialize has run.
    // numThreads > 0 is the count; 0 gives one thread per processor and -k
    // gives k per processor. A worker whose Initialize fails makes the call
    // stop the threads already started and return E_FAIL. `completion` is
    // accepted for the callers' sake and not used. E_UNEXPECTED while running.
    HRESULT Initialize(void* workerParam = nullptr, int numThreads = 0, DWORD stackSize = 0,
                       HANDLE completion = INVALID_HANDLE_VALUE) {
        (void)completion;
        if (queue_) return E_UNEXPECTED;
        const int count = ThreadCountFor(numThreads);
        {
            std::lock_guard guard(ownerLock_);
            queue_ = std::make_shared<Queue>();
        }
        abandonedAtShutdown_.store(false);
        for (int i = 0; i < count; ++i) {
            auto* start = new ThreadStart{queue_, workerParam};
            liveThreads_.fetch_add(1);
            HANDLE thread = ::CreateThread(nullptr, stackSize, &CThreadPool::ThreadMain, start, 0, nullptr);
            if (thread == nullptr) {
                liveThreads_.fetch_sub(1);
                delete start;
                break;
            }
            threads_.push_back(thread);
        }
        bool failed = threads_.size() != static_cast<std::size_t>(count);
        {
            std::unique_lock guard(queue_->lock);
            const int started = static_cast<int>(threads_.size());
            queue_->changed.wait(guard, [&] {
                return queue_->initialisedThreads + queue_->failedThreads == started;
            });
            failed = failed || queue_->failedThreads != 0;
            threadCount_.store(threads_.size());
            running_.store(!failed);
        }
        if (failed) {
            StopThreads(kDefaultShutdownWaitMs);
            return E_FAIL;
        }
        return S_OK;
    }

    // Queues one stop marker per thread behind the pending work and waits up
    // to maxWaitMs (0: kDefaultShutdownWaitMs; INFINITE: without limit) for
    // the threads to end. A thread still running then is never killed: the
    // pool is marked abandoned, the thread finishes the request in hand and
    // takes no more, and the requests still queued are thrown away (see
    // ReleaseRequest above). Stopping a pool that does not run does nothing.
    void Shutdown(DWORD maxWaitMs = 0) {
        if (!queue_) return;
        running_.store(false);
        StopThreads(maxWaitMs == 0 ? kDefaultShutdownWaitMs : maxWaitMs);
    }

    // FALSE when the pool does not run; the request then stays the caller's.
    BOOL QueueRequest(RequestType request) {
        std::shared_ptr<Queue> queue;
        {
            std::lock_guard guard(ownerLock_);
            queue = queue_;
        }
        if (!queue) return FALSE;
        {
            std::lock_guard guard(queue->lock);
            if (!running_.load() || queue->abandoned) return FALSE;
            queue->items.emplace_back(std::in_place, std::move(request));
        }
        queue->changed.notify_one();
        return TRUE;
    }

    HRESULT GetSize(int* numThreads) {
        if (numThreads == nullptr) return E_POINTER;
        *numThreads = running_.load() ? static_cast<int>(threadCount_.load()) : 0;
        return S_OK;
    }

    // True when the last Shutdown left a thread running.
    bool IsAbandoned() const { return abandonedAtShutdown_.load(); }

    // Threads of every pool of this worker type that have not yet ended,
    // abandoned ones included (tests wait for it to fall back).
    static int LiveThreadCount() { return liveThreads_.load(); }

private:
    using Queue = qv::atl::detail::ThreadPoolQueue<RequestType>;

    struct ThreadStart {
        std::shared_ptr<Queue> queue;
        void* workerParam;
    };

    static int ThreadCountFor(int numThreads) {
        if (numThreads > 0) return numThreads;
        const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        return numThreads == 0 ? processors : processors * -numThreads;
    }

    static void Release(std::optional<RequestType>& item) {
        if (!item) return;
        if constexpr (requires(RequestType& r) { Worker::ReleaseRequest(r); }) Worker::ReleaseRequest(*item);
    }

    static DWORD WINAPI ThreadMain(LPVOID parameter) {
        RunThread(std::unique_ptr<ThreadStart>(static_cast<ThreadStart*>(parameter)));
        // Last: nothing of the pool is touched after this.
        liveThreads_.fetch_sub(1);
        return 0;
    }

    static void RunThread(std::unique_ptr<ThreadStart> start) {
        std::shared_ptr<Queue> queue = std::move(start->queue);
        void* workerParam = start->workerParam;
        start.reset();
        Worker worker;
        const bool initialised = worker.Initialize(workerParam) != FALSE;
        {
            std::lock_guard guard(queue->lock);
            (initialised ? queue->initialisedThreads : queue->failedThreads) += 1;
        }
        queue->changed.notify_all();
        if (!initialised) return;
        for (;;) {
            std::optional<RequestType> item;
            {
                std::unique_lock guard(queue->lock);
                queue->changed.wait(guard, [&] { return queue->abandoned || !queue->items.empty(); });
                if (queue->abandoned) break;
                item = std::move(queue->items.front());
                queue->items.pop_front();
            }
            if (!item) break;
            worker.Execute(std::move(*item), workerParam, nullptr);
        }
        worker.Terminate(workerParam);
    }

    void StopThreads(DWORD maxWaitMs) {
        {
            std::lock_guard guard(queue_->lock);
            for (std::size_t i = 0; i < threads_.size(); ++i) queue_->items.emplace_back();
        }
        queue_->changed.notify_all();

        const bool unlimited = maxWaitMs == INFINITE;
        const ULONGLONG deadline = ::GetTickCount64() + maxWaitMs;
        bool leftRunning = false;
        for (HANDLE thread : threads_) {
            DWORD wait = INFINITE;
            if (!unlimited) {
                const ULONGLONG now = ::GetTickCount64();
                wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
            }
            if (::WaitForSingleObject(thread, wait) != WAIT_OBJECT_0) leftRunning = true;
            ::CloseHandle(thread);
        }
        threads_.clear();

        // Without an abandoned thread only unused stop markers can be left.
        std::deque<std::optional<RequestType>> dropped;
        {
            std::lock_guard guard(queue_->lock);
            queue_->abandoned = leftRunning;
            dropped.swap(queue_->items);
        }
        queue_->changed.notify_all();
        for (auto& item : dropped) Release(item);
        abandonedAtShutdown_.store(leftRunning);

        std::lock_guard guard(ownerLock_);
        queue_.reset();
    }

    // Guards the writes of queue_ (the owner's) against QueueRequest from
    // other threads.
    std::mutex ownerLock_;
    std::shared_ptr<Queue> queue_;
    std::vector<HANDLE> threads_;
    std::atomic<std::size_t> threadCount_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> abandonedAtShutdown_{false};
    static inline std::atomic<int> liveThreads_{0};
};
