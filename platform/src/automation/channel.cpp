// The channel's socket and thread: accepts one client at a time and answers
// its request lines in order.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "commands.h"
#include "win/automation.h"
#include "win/machine.h"
#include "win/input.h"
#include "win/menu.h"
#include "win/shellapi.h"
#include "win/window.h"

namespace qv::automation {
namespace {

using detail::CommandContext;
using detail::Waits;

// A request longer than this is no request of ours: the client is dropped
// instead of the buffer growing without end.
constexpr std::size_t kRequestLimit = 64 * 1024;

constexpr DWORD kDefaultLimitMs = 10000;

struct Channel {
    // Guards the fields below through a whole start or stop; the serving
    // thread never takes it.
    std::mutex lock;
    std::thread thread;
    int listener = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::string path;
    std::shared_ptr<Waits> waits;
    bool exitHandlerSet = false;
    std::atomic<DWORD> limitMs{kDefaultLimitMs};
};

Channel& TheChannel() {
    // Never destroyed: the exit handler stops the thread before statics go.
    static Channel* channel = new Channel;
    return *channel;
}

bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Waits for `fd` to be readable; false when the channel is told to stop.
bool WaitReadable(int fd, int wakeRead) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    for (;;) {
        const int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (fds[1].revents) return false;
        if (fds[0].revents) return true;
    }
}

// Commands of one client: the limit as set now, the buttons it holds.
CommandContext ContextFor(const std::shared_ptr<Waits>& waits, detail::HeldButtons& held) {
    return {waits, std::chrono::milliseconds(TheChannel().limitMs.load()), &held};
}

void Serve(int client, int wakeRead, const std::shared_ptr<Waits>& waits, detail::HeldButtons& held) {
    std::string buffer;
    char chunk[4096];
    while (WaitReadable(client, wakeRead)) {
        const ssize_t n = recv(client, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = buffer.find('\n')) != std::string::npos) {
            const std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (!WriteAll(client, detail::HandleRequest(line, ContextFor(waits, held)) + "\n")) return;
        }
        if (buffer.size() > kRequestLimit) return;
    }
}

void Run(int listener, int wakeRead, std::shared_ptr<Waits> waits) {
    while (WaitReadable(listener, wakeRead)) {
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        detail::HeldButtons held;
        Serve(client, wakeRead, waits, held);
        close(client);
        // However the connection ended, a press the client left behind is
        // let go before the next client is served.
        detail::ReleaseHeldButtons(ContextFor(waits, held));
    }
}

void CloseAll(Channel& channel) {
    for (int* fd : {&channel.listener, &channel.wakeRead, &channel.wakeWrite}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

int Listen(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    unlink(path.c_str());  // left by a process that died
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    return fd;
}

void StopAtExit() { Stop(); }

// Function-local state is destroyed at exit in the reverse order of its
// making; made before the exit handler is set, the state that commands use
// outlives the Stop that ends the last command.
void TouchStateOfCommands() {
    IsWindow(nullptr);
    qv::ui::detail::CancelOwnerWork(0);
    qv::menus::GetOpenMenu(nullptr);
    qv::shell::NotifyIcons();
    POINT cursor{};
    GetCursorPos(&cursor);
}

}  // namespace

bool IsValidChannelName(const std::string& name) {
    if (name.empty() || name.size() > 40) return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

std::string SocketPath(const std::string& name) {
    return qv::machine::RunFolder() + "/automation-" + name + ".sock";
}

void StartFromEnvironment() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* name = std::getenv(kEnvironmentVariable);
        if (name && IsValidChannelName(name)) Start(name);
    });
}

bool Start(const std::string& name) {
    if (!IsValidChannelName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    auto& channel = TheChannel();
    std::lock_guard guard(channel.lock);
    if (channel.thread.joinable()) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    const std::string path = SocketPath(name);
    int wake[2] = {-1, -1};
    if (pipe2(wake, O_CLOEXEC) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    channel.wakeRead = wake[0];
    channel.wakeWrite = wake[1];
    channel.listener = Listen(path);
    if (channel.listener < 0) {
        CloseAll(channel);
        return false;
    }
    channel.path = path;
    channel.waits = std::make_shared<Waits>();
    // A popup opened by a click then waits for the client's choice.
    qv::menus::SetUnscriptedWait(channel.limitMs.load());
    channel.thread = std::thread(Run, channel.listener, channel.wakeRead, channel.waits);
    if (!channel.exitHandlerSet) {
        channel.exitHandlerSet = true;
        TouchStateOfCommands();
        std::atexit(StopAtExit);
    }
    return true;
}

void Stop() {
    auto& channel = TheChannel();
    std::lock_guard guard(channel.lock);
    if (!channel.thread.joinable()) return;
    channel.waits->RequestStop();
    const char stop = 1;
    [[maybe_unused]] const ssize_t written = write(channel.wakeWrite, &stop, 1);
    channel.thread.join();
    CloseAll(channel);
    unlink(channel.path.c_str());
    channel.path.clear();
    channel.waits.reset();
    qv::menus::SetUnscriptedWait(0);
}

void SetCommandLimit(DWORD milliseconds) {
    auto& channel = TheChannel();
    channel.limitMs.store(milliseconds);
    std::lock_guard guard(channel.lock);
    if (channel.thread.joinable()) qv::menus::SetUnscriptedWait(milliseconds);
}

}  // namespace qv::automation
