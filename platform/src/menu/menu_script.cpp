#include "menu_script.h"

#include <chrono>

namespace qv::menus::detail {
namespace {

struct ScriptStore {
    std::mutex lock;
    std::condition_variable pushed;
    std::deque<MenuScript> queued;
    std::deque<MenuStep> steps;
    DWORD unscriptedWaitMs = 0;
    std::optional<OpenMenu> open;
    std::vector<TrackRecord> records;
};

ScriptStore& TheStore() {
    static ScriptStore store;
    return store;
}

// Records of popups past this many are dropped, oldest first: a program
// opening its menu for days must not grow the list without end.
constexpr std::size_t kRecordLimit = 1000;

}  // namespace

PopupSteps::PopupSteps() {
    auto& store = TheStore();
    std::lock_guard guard(store.lock);
    if (!store.queued.empty()) {
        script_.assign(store.queued.front().begin(), store.queued.front().end());
        store.queued.pop_front();
    }
}

std::optional<MenuStep> PopupSteps::Next() {
    if (!script_.empty()) {
        MenuStep step = script_.front();
        script_.pop_front();
        scripted_ = true;
        return step;
    }
    auto& store = TheStore();
    std::unique_lock guard(store.lock);
    // Real time: a diagnostic bound for a script that never comes, not a
    // timing of the program under test.
    store.pushed.wait_for(guard, std::chrono::milliseconds(store.unscriptedWaitMs),
                          [&] { return !store.steps.empty(); });
    if (store.steps.empty()) return std::nullopt;
    MenuStep step = store.steps.front();
    store.steps.pop_front();
    scripted_ = true;
    return step;
}

void PublishOpenMenu(const OpenMenu& menu) {
    auto& store = TheStore();
    std::lock_guard guard(store.lock);
    store.open = menu;
}

void ClearOpenMenu(HMENU menu) {
    auto& store = TheStore();
    std::lock_guard guard(store.lock);
    if (store.open && store.open->menu == menu) store.open.reset();
}

void AddTrackRecord(const TrackRecord& record) {
    auto& store = TheStore();
    std::lock_guard guard(store.lock);
    if (store.records.size() >= kRecordLimit) store.records.erase(store.records.begin());
    store.records.push_back(record);
}

}  // namespace qv::menus::detail

namespace qv::menus {

using detail::TheStore;

void QueueMenuScript(MenuScript script) {
    auto& store = TheStore();
    std::lock_guard guard(store.lock);
    store.queued.push_back(std::move(script));
}

void PushMenuStep(MenuStep step) {
    auto& store = TheStore();
    {
        std::lock_guard guard(store.lock);
        store.steps.push_back(step);
    }
    store.pushed.notify_all();
}

void SetUnscriptedWait(DWORD milliseconds) {
    auto& store = TheStore();
    std::lock_guard guard(store.lock);
    store.unscriptedWaitMs = milliseconds;
}

bool GetOpenMenu(OpenMenu* menu) {
    auto& store = TheStore();
    std::lock_guard guard(store.lock);
    if (!store.open) return false;
    if (menu) *menu = *store.open;
    return true;
}

std::vector<TrackRecord> TrackRecords() {
    auto& store = TheStore();
    std::lock_guard guard(store.lock);
    return store.records;
}

void ResetMenuScripts() {
    auto& store = TheStore();
    std::lock_guard guard(store.lock);
    store.queued.clear();
    store.steps.clear();
    store.unscriptedWaitMs = 0;
    store.records.clear();
}

}  // namespace qv::menus
