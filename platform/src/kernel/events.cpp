// Events: manual-reset and auto-reset.
#include "named_objects.h"
#include "win/kernel.h"

namespace qv::detail {
namespace {

class EventObject : public NamedWaitable {
public:
    EventObject(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}

    bool IsReadyLocked(const WaitContext&) override { return signalled_; }
    bool AcquireLocked(const WaitContext&) override {
        if (!manualReset_) signalled_ = false;
        return false;
    }

    void SetLocked() {
        signalled_ = true;
        WakeWaitersLocked();
    }
    void ResetLocked() { signalled_ = false; }

private:
    const bool manualReset_;
    bool signalled_;
};

bool IsEvent(const NamedWaitable& object) { return dynamic_cast<const EventObject*>(&object) != nullptr; }

template <class Change>
BOOL ChangeEvent(HANDLE handle, Change change) {
    auto event = LookupHandleAs<EventObject>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(KernelLock());
    change(*event);
    return TRUE;
}

}  // namespace
}  // namespace qv::detail

using namespace qv::detail;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    return CreateNamedObject(name, IsEvent, [&](const std::u16string&, bool*) {
        return std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE);
    });
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) { return OpenNamedObject(name, IsEvent, nullptr); }

BOOL SetEvent(HANDLE event) {
    return ChangeEvent(event, [](EventObject& e) { e.SetLocked(); });
}

BOOL ResetEvent(HANDLE event) {
    return ChangeEvent(event, [](EventObject& e) { e.ResetLocked(); });
}
