// A small program the process and service tests start as a child, also
// linked under the names other tests need (QVTray.exe, explorer.exe ...):
//   process_helper print FILE     writes its command line, folder, session and
//                                 QV_TEST_VARIABLE to FILE, one per line
//   process_helper exit N         exits with N
//   process_helper wait           runs until killed (also without arguments
//                                 when linked under another name, as a stand-in
//                                 for a program that runs until it is stopped)
//   process_helper zombie-parent PATH
//                                 starts PATH with "exit 0" and never reaps it,
//                                 so it stays listed under PATH's name; writes
//                                 "ready" once it ended, then runs until killed
//   process_helper start-service NAME
//                                 starts the service NAME and exits
//   process_helper service MODE   runs as the service it was started as:
//                                 MODE normal (reports running, stops on a stop
//                                 control), silent (never reports), linger
//                                 (reports stopped but keeps running),
//                                 never-stop (stays stop-pending)
// With QV_STAND_IN_RECORD naming a file, every start but "exit" first appends
// "image name|command line|session" to it, so a test sees what was started,
// how and in which session.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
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

extern char** environ;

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

bool IsOwnName(const char* argv0) {
    const std::string path = argv0;
    return path.substr(path.rfind('/') + 1).rfind("platform_process_helper", 0) == 0;
}

void RecordStart() {
    const char* path = std::getenv("QV_STAND_IN_RECORD");
    if (path == nullptr || *path == 0) return;
    char image[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", image, sizeof(image) - 1);
    const std::string name = length > 0 ? std::string(image, static_cast<std::size_t>(length)) : std::string();
    // One write per line, so the starts of several processes never interleave.
    const std::string line = name.substr(name.rfind('/') + 1) + "|" + qv::ToUtf8(GetCommandLineW()) + "|" +
                             std::to_string(qv::process::CurrentSessionId()) + "\n";
    const int file = ::open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (file < 0) return;
    if (::write(file, line.data(), line.size()) < 0) std::perror("QV_STAND_IN_RECORD");
    ::close(file);
}

int ZombieParent(const char* path) {
    const char* argv[] = {path, "exit", "0", nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, path, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return 3;
    // Only once it has ended does it stand for a process that cannot be killed.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0) {
    }
    std::printf("ready\n");
    std::fflush(stdout);
    WaitForever();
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

int StartNamedService(const char* name) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager != nullptr ? OpenServiceW(manager, qv::ToUtf16(name).c_str(), SERVICE_START) : nullptr;
    const bool started = service != nullptr && StartServiceW(service, 0, nullptr);
    if (service != nullptr) CloseServiceHandle(service);
    if (manager != nullptr) CloseServiceHandle(manager);
    std::printf(started ? "started\n" : "not started\n");
    return started ? 0 : 6;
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
    if (mode == "never-stop") WaitForever();
    status.dwCurrentState = SERVICE_STOPPED;
    status.dwControlsAccepted = 0;
    SetServiceStatus(state.handle.load(), &status);
    if (mode == "linger") WaitForever();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
    RecordStart();
    if (argc >= 3 && std::strcmp(argv[1], "print") == 0) return Print(argv[2]);
    if (argc == 1 && !IsOwnName(argv[0])) WaitForever();
    if (argc >= 2 && std::strcmp(argv[1], "wait") == 0) WaitForever();
    if (argc >= 3 && std::strcmp(argv[1], "zombie-parent") == 0) return ZombieParent(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "service") == 0) return RunService(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "start-service") == 0) return StartNamedService(argv[2]);
    std::fprintf(stderr,
                 "usage: process_helper print FILE | exit N | wait | zombie-parent PATH | service MODE | "
                 "start-service NAME\n");
    return 2;
}
