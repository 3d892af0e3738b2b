// A small program the process and service tests start as a child:
//   process_helper print FILE     writes its command line, folder, session and
//                                 QV_TEST_VARIABLE to FILE, one per line
//   process_helper exit N         exits with N
//   process_helper wait           runs until killed
//   process_helper service MODE   runs as the service it was started as:
//                                 MODE normal (reports running, stops on a stop
//                                 control), silent (never reports), linger
//                                 (reports stopped but keeps running)
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "win/process.h"
#include "win/service.h"
#include "win/utf.h"

namespace {

int Print(const char* path) {
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr) return 3;
    char folder[4096] = {};
    if (::getcwd(folder, sizeof(folder)) == nullptr) folder[0] = 0;
    const char* variable = std::getenv("QV_TEST_VARIABLE");
    std::fprintf(file, "%s\n%s\n%u\n%s\n", qv::ToUtf8(GetCommandLineW()).c_str(), folder,
                 qv::process::CurrentSessionId(), variable != nullptr ? variable : "<none>");
    return std::fclose(file) == 0 ? 0 : 3;
}

[[noreturn]] void WaitForever() {
    for (;;) ::pause();
}

struct ServiceState {
    std::mutex mutex;
    std::condition_variable stopRequested;
    bool stopping = false;
    // Written after the control thread started.
    std::atomic<SERVICE_STATUS_HANDLE> handle{nullptr};
};

DWORD WINAPI Handler(DWORD control, DWORD, LPVOID, LPVOID context) {
    auto* state = static_cast<ServiceState*>(context);
    if (control == SERVICE_CONTROL_STOP) {
        SERVICE_STATUS status;
        status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        status.dwCurrentState = SERVICE_STOP_PENDING;
        status.dwWaitHint = 3000;
        SetServiceStatus(state->handle.load(), &status);
        std::lock_guard<std::mutex> guard(state->mutex);
        state->stopping = true;
        state->stopRequested.notify_all();
    }
    return NO_ERROR;
}

int RunService(const std::string& mode) {
    if (mode == "silent") WaitForever();
    static ServiceState state;
    const std::u16string name = qv::service::ServiceNameOfProcess();
    state.handle = RegisterServiceCtrlHandlerExW(name.c_str(), Handler, &state);
    if (state.handle.load() == nullptr) return 4;
    SERVICE_STATUS status;
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = SERVICE_RUNNING;
    status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
    if (!SetServiceStatus(state.handle.load(), &status)) return 5;
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        state.stopRequested.wait(lock, [] { return state.stopping; });
    }
    status.dwCurrentState = SERVICE_STOPPED;
    status.dwControlsAccepted = 0;
    SetServiceStatus(state.handle.load(), &status);
    if (mode == "linger") WaitForever();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "print") == 0) return Print(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "wait") == 0) WaitForever();
    if (argc >= 3 && std::strcmp(argv[1], "service") == 0) return RunService(argv[2]);
    std::fprintf(stderr, "usage: process_helper print FILE | exit N | wait | service MODE\n");
    return 2;
}
