/*
 * Feeds open popups with steps in place of a user and records what they did. A PopupSteps takes
 * one queued script when it is built, and its Next hands out those steps before turning to the
 * pushed ones, waiting for them if need be. Popup threads and the threads that drive them meet in
 * one store behind one lock, which is never held across a wait.
 */
#include "menu_script.h"

#include <algorithm>
#include <chrono>

#include "popup_wait.h"
#include "win/detail/clock_wait.h"

namespace qv::menus::detail {
namespace {

struct ScriptStore {
    std::mutex lock;
    // Threads of open popups waiting for a pushed step.
    std::vector<std::shared_ptr<qv::clock::detail::Parker>> waiting;
    // Whole scripts, one for each popup that opens; steps below is a single queue shared by
    // whichever popups are waiting.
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

// The script is fixed at opening: one queued later goes to a later popup. With nothing queued, the
// popup relies on pushed steps.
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
    const auto parker = CurrentThreadParker();
    DWORD waitMs = 0;
    {
        std::lock_guard guard(store.lock);
        // Registered before the queue is first checked: PushMenuStep wakes just the parkers listed
        // here, so a step pushed before registration would wake nobody.
        store.waiting.push_back(parker);
        waitMs = store.unscriptedWaitMs;
    }
    std::optional<MenuStep> step;
    ServeThreadUntil(
        [&] {
            // The lock is taken for each check and not around the wait; otherwise PushMenuStep
            // could not add the awaited step.
            std::lock_guard guard(store.lock);
            if (store.steps.empty()) return false;
            step = store.steps.front();
            store.steps.pop_front();
            return true;
        },
        std::chrono::milliseconds(waitMs));
    {
        std::lock_guard guard(store.lock);
        // One entry is removed, so if the same parker is listed twice, the other wait stays
        // registered.
        store.waiting.erase(std::find(store.waiting.begin(), store.waiting.end(), parker));
    }
    if (step) scripted_ = true;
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
    // Closing one popup must not hide another that was published after it.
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

// Steps pushed while no popup waits stay queued for the next one that asks. All waiting threads
// are woken, but each step goes to the first that takes it.
void PushMenuStep(MenuStep step) {
    auto& store = TheStore();
    std::lock_guard guard(store.lock);
    store.steps.push_back(step);
    for (const auto& parker : store.waiting) parker->Unpark();
}

void SetUnscriptedWait(DWORD milliseconds) {
    auto& store = TheStore();
    std::lock_guard guard(store.lock);
    store.unscriptedWaitMs = milliseconds;
}

// A null pointer merely asks whether a popup is open.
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

// The waiting list is left alone because Next erases its own entry and relies on finding it.
void ResetMenuScripts() {
    auto& store = TheStore();
    std::lock_guard guard(store.lock);
    store.queued.clear();
    store.steps.clear();
    store.unscriptedWaitMs = 0;
    store.records.clear();
}

}  // namespace qv::menus
