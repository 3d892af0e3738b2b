// A test thread that runs one call at a time on request, so a table can say
// which thread does what. Every hand-over has a diagnostic limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "win/types.h"

namespace qv::test {

class Actor {
public:
    struct Result {
        DWORD value = 0;
        DWORD lastError = 0;
    };

    Actor() : thread_([this] { Loop(); }) {}
    // Ends the thread (its exit clean-up runs before this returns).
    ~Actor() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // Runs `call` on the actor's thread; nothing when it does not finish
    // within the limit.
    std::optional<Result> Run(std::function<DWORD()> call,
                              std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> guard(lock_);
        task_ = std::move(call);
        result_.reset();
        changed_.notify_all();
        if (!changed_.wait_for(guard, limit, [this] { return result_.has_value(); })) return std::nullopt;
        return result_;
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            changed_.wait(guard, [this] { return stop_ || task_; });
            if (stop_) return;
            auto call = std::move(task_);
            task_ = nullptr;
            guard.unlock();
            SetLastError(0);
            Result r;
            r.value = call();
            r.lastError = GetLastError();
            guard.lock();
            result_ = r;
            changed_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::function<DWORD()> task_;
    std::optional<Result> result_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace qv::test
