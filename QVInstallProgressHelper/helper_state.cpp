#include "helper_state.h"

#include <atomic>
#include <cstdlib>

#include "logging/qv_log.h"

namespace qv::installhelper {

namespace {

std::atomic<HelperState*> gState{nullptr};
std::once_flag gStateOnce;
std::atomic<bool> gLogging{false};
std::once_flag gLoggingOnce;

// Lets the service go and has the logger write what it holds. Runs when the
// library is unloaded or the process ends, whichever comes first.
void StopAll() {
    if (HelperState* state = gState.exchange(nullptr)) {
        {
            std::lock_guard<std::mutex> guard(state->lock);
            state->endpoint.Disconnect();
            state->endpoint.ClearSession();
        }
        delete state;
    }
    if (gLogging.exchange(false)) CQVLog::Shutdown();
}

// The library's code may only go once the threads of the platform layer it
// carries have ended, which happens when its first calling thread ends: that
// thread holds thread-local objects of the library, so unloading waits for
// them. The stop runs then, before any other of those objects and before any
// static object goes. Its thread is the installer's, in practice the main
// thread, whose thread-local objects go first at the process's end.
struct StopAtThreadEnd {
    ~StopAtThreadEnd() { StopAll(); }
};

// An exit handler as well, for a process that ends from another thread; the
// latest registered runs first, so it comes before the static objects that
// existed when it was registered.
void StopBeforeStaticsGo() { std::atexit(StopAll); }

void StopWhenThisThreadEnds() {
    static thread_local StopAtThreadEnd stopAtThreadEnd;
    (void)&stopAtThreadEnd;
}

}  // namespace

HelperState& State() {
    std::call_once(gStateOnce, [] {
        gState.store(new HelperState);
        StopBeforeStaticsGo();
    });
    return *gState.load();
}

void EnsureLogging() {
    std::call_once(gLoggingOnce, [] {
        const HRESULT started =
            CQVLog::Initialize(0, 0, 0, 1, 0xF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, kModuleName, TRUE, nullptr);
        gLogging.store(SUCCEEDED(started));
        StopWhenThisThreadEnds();
        StopBeforeStaticsGo();
    });
}

void StartedSomething() { StopBeforeStaticsGo(); }

}  // namespace qv::installhelper
