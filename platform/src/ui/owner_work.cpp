#include "win/detail/owner_work.h"

#include <atomic>
#include <map>

#include "window_table.h"

namespace qv::ui::detail {
namespace {

// Pending work, by ticket. Kept here rather than in the message, so that work
// a thread never delivers (it ended, or the caller cancelled) is still freed.
struct PendingWork {
    std::mutex lock;
    std::map<std::uint64_t, std::function<void()>> work;
    std::uint64_t nextTicket = 1;
};

PendingWork& Pending() {
    static PendingWork* pending = new PendingWork;
    return *pending;
}

// A registered number, so no program's own message can be taken for work.
UINT WorkMessage() {
    static const UINT number = RegisterWindowMessageW(u"QvLayerOwnerWork");
    return number;
}

}  // namespace

std::uint64_t QueueOwnerWork(HWND window, std::function<void()> work) {
    const UINT message = WorkMessage();
    auto& pending = Pending();
    std::uint64_t ticket = 0;
    {
        std::lock_guard guard(pending.lock);
        ticket = pending.nextTicket++;
        pending.work.emplace(ticket, std::move(work));
    }
    auto lock = LockWindows();
    const WindowRecord* record = RecordOrFailLocked(window);
    qv::detail::ThreadRecord* owner =
        record ? qv::detail::FindThreadLocked(record->ownerThread, false) : nullptr;
    if (!owner) {
        lock.unlock();
        if (record) SetLastError(ERROR_INVALID_THREAD_ID);
        CancelOwnerWork(ticket);
        return 0;
    }
    auto sent = std::make_shared<qv::detail::SentMessage>();
    sent->message.hwnd = window;
    sent->message.message = message;
    sent->message.lParam = static_cast<LPARAM>(ticket);
    // Nobody parks on it: the caller waits on its own terms.
    sent->sender = std::make_shared<qv::clock::detail::Parker>();
    qv::detail::QueueSentLocked(*owner, sent);
    return ticket;
}

bool CancelOwnerWork(std::uint64_t ticket) {
    auto& pending = Pending();
    std::lock_guard guard(pending.lock);
    return pending.work.erase(ticket) != 0;
}

bool RunOwnerWork(const MSG& message) {
    if (message.message != WorkMessage()) return false;
    std::function<void()> work;
    {
        auto& pending = Pending();
        std::lock_guard guard(pending.lock);
        auto it = pending.work.find(static_cast<std::uint64_t>(message.lParam));
        if (it == pending.work.end()) return true;  // cancelled
        work = std::move(it->second);
        pending.work.erase(it);
    }
    work();
    return true;
}

}  // namespace qv::ui::detail
