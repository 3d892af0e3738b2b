// Events: manual-reset and auto-reset.
#include "atomic_state_object.h"
#include "state_object_lookup.h"
#include "win/kernel.h"

namespace qv::detail {

class EventObject : public AtomicStateObject {
public:
    static constexpr Kind kKind = Kind::kEvent;

    EventObject(bool manualReset, bool signalled) : AtomicStateObject(kKind, signalled ? 1 : 0), manualReset_(manualReset) {}

    void Set() {
        // kDone and kRefused both end the call: refusal here means the event was already
        // signalled. kNeedsLock means a waiter or a running check was seen, so the change must be
        // made under KernelLock.
        if (ChangeUnlocked([](std::uint64_t* signalled) { return Assign(signalled, 1); }) != Unlocked::kNeedsLock)
            return;
        std::lock_guard<std::mutex> guard(KernelLock());
        // The value is stored before waking, so that a woken waiter's check finds the event
        // signalled.
        ChangeValue([](std::uint64_t) { return std::uint64_t{1}; });
        WakeWaitersLocked();
    }

    void Reset() {
        if (ChangeUnlocked([](std::uint64_t* signalled) { return Assign(signalled, 0); }) != Unlocked::kNeedsLock)
            return;
        std::lock_guard<std::mutex> guard(KernelLock());
        // Nobody is woken: a value of 0 cannot make a waiter ready.
        ChangeValue([](std::uint64_t) { return std::uint64_t{0}; });
    }

protected:
    // A manual-reset event keeps its 1, so every waiter passes until Reset. An auto-reset event
    // goes from 1 to 0, so one Set lets one wait through.
    std::uint64_t Take(std::uint64_t signalled) const override { return manualReset_ ? signalled : 0; }

private:
    // Refuses (nothing to store) when the value is already there.
    static bool Assign(std::uint64_t* signalled, std::uint64_t value) {
        // Refusing here spares the compare-and-swap when, say, Set meets an event already at 1.
        if (*signalled == value) return false;
        *signalled = value;
        return true;
    }

    const bool manualReset_;
};

namespace {

bool IsEvent(const NamedWaitable& object) { return dynamic_cast<const EventObject*>(&object) != nullptr; }

template <class Change>
BOOL ChangeEvent(HANDLE handle, Change change) {
    const StateObjectRef found = LookupStateObject(handle);
    auto* event = StateObjectAs<EventObject>(found.get());
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    change(*event);
    return TRUE;
}

}  // namespace
}  // namespace qv::detail

using namespace qv::detail;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    // The existed flag stays false because events are not looked for in other processes;
    // ERROR_ALREADY_EXISTS can then come only from a name found in this one.
    return CreateNamedObject(name, IsEvent, [&](const std::u16string&, bool*) {
        return std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE);
    });
}

// With no maker, a name this process does not hold fails with ERROR_FILE_NOT_FOUND.
HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) { return OpenNamedObject(name, IsEvent, nullptr); }

BOOL SetEvent(HANDLE event) {
    return ChangeEvent(event, [](EventObject& e) { e.Set(); });
}

BOOL ResetEvent(HANDLE event) {
    return ChangeEvent(event, [](EventObject& e) { e.Reset(); });
}
