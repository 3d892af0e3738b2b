// Bounded waits of the channel's commands, and work run on a window's owner
// thread whose result may arrive after the command gave up on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "win/detail/owner_work.h"

namespace qv::automation::detail {

// Shared by the channel thread and work in flight, so a late result never
// writes into a command that has returned.
class Waits {
public:
    // Waits until `done` holds, the channel stops or `limit` passes; true
    // when `done` holds. `done` runs under the lock; without a Notify (a
    // popup opening is not announced) it is looked at again every few
    // milliseconds.
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);
    void Notify();
    void RequestStop();
    bool Stopping();

    std::mutex lock;

private:
    std::condition_variable changed_;
    bool stopping_ = false;
};

// Runs `work` on the owner thread of `window` and returns its result; nothing,
// with `error` filled, when the window is gone or its thread did not run the
// work within `limit`. `work` must capture by value only.
template <typename T>
std::optional<T> OnOwnerThread(const std::shared_ptr<Waits>& waits, HWND window, std::function<T()> work,
                               std::chrono::milliseconds limit, std::string& error) {
    auto slot = std::make_shared<std::optional<T>>();
    const std::uint64_t ticket = qv::ui::detail::QueueOwnerWork(window, [waits, slot, work] {
        T value = work();
        {
            std::lock_guard guard(waits->lock);
            *slot = std::move(value);
        }
        waits->Notify();
    });
    if (!ticket) {
        error = "no such window";
        return std::nullopt;
    }
    if (waits->WaitFor([&] { return slot->has_value(); }, limit)) {
        std::lock_guard guard(waits->lock);
        return std::move(*slot);
    }
    // Not started: it never will. Started: it ends on its own, into `slot`.
    qv::ui::detail::CancelOwnerWork(ticket);
    error = "the window's thread did not answer in time";
    return std::nullopt;
}

}  // namespace qv::automation::detail
