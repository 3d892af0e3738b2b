// The service side: RegisterServiceCtrlHandlerExW, SetServiceStatus and the
// listening thread; and SendControl, the controller's end.
#include "control_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../process/proc_files.h"
#include "service_store.h"
#include "win/casefold.h"
#include "win/service.h"
#include "win/utf.h"

namespace qv::service::detail {

namespace {

// Refuses an empty path and one that leaves no room in sun_path for the terminator, which is
// copied along.
bool MakeAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// False for a timeout as well as a poll error; a poll interrupted by a signal is started again. A
// hang-up counts as ready, and the following recv reports it.
bool WaitFor(int fd, short events, DWORD limitMs) {
    pollfd entry{fd, events, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, static_cast<int>(limitMs));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// MSG_NOSIGNAL turns a vanished peer into a false result, where a plain send would raise SIGPIPE
// and could end the process. A partial send counts as failure.
bool WriteAll(int fd, const void* data, std::size_t size) {
    return ::send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// The limit applies to each wait, not to the whole read. A peer that closes before size bytes have
// arrived gives false.
bool ReadAll(int fd, void* data, std::size_t size, DWORD limitMs) {
    auto* at = static_cast<char*>(data);
    while (size > 0) {
        if (!WaitFor(fd, POLLIN, limitMs)) return false;
        const ssize_t n = ::recv(fd, at, size, 0);
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// One registered handler and the thread that serves its socket.
class ControlChannel {
public:
    ControlChannel(std::u16string name, LPHANDLER_FUNCTION_EX handler, LPVOID context)
        : name_(std::move(name)), handler_(handler), context_(context) {}

    // Must run on a thread other than the serving one: Close does not join from there, and
    // destroying a joinable std::thread ends the program.
    ~ControlChannel() { Close(); }

    bool Open() {
        path_ = ControlSocketPath(name_);
        sockaddr_un address;
        if (!MakeAddress(path_, address)) return false;
        listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd_ < 0) return false;
        ::unlink(path_.c_str());  // left by an instance that died
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listenFd_, 8) != 0) {
            ::close(listenFd_);
            // With -1 here and no thread started, a later Close has nothing to shut down or join.
            listenFd_ = -1;
            return false;
        }
        // Started last, because Serve uses the listening socket at once and without a lock.
        thread_ = std::thread(&ControlChannel::Serve, this);
        return true;
    }

    // Ends the listening; joins unless called from the handler itself.
    void Close() {
        // Only the first call shuts the socket down. Later ones, such as the destructor's after a
        // Close from the handler, just finish the join.
        if (closing_.exchange(true)) {
            JoinIfOther();
            return;
        }
        // Wakes a blocked accept4, which then fails and ends Serve. The descriptor stays open
        // until the join, so its number cannot be reused while the thread may still accept on it.
        if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
        JoinIfOther();
    }

    bool Finished() const { return finished_.load(); }
    const std::u16string& Name() const { return name_; }

private:
    void JoinIfOther() {
        std::lock_guard<std::mutex> guard(joinMutex_);
        // A thread cannot join itself. When the handler closes its own channel, the join, the
        // descriptor and the socket file are left to a later call from another thread.
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
            thread_.join();
            ::close(listenFd_);
            listenFd_ = -1;
            ::unlink(path_.c_str());
        }
    }

    // Takes one connection at a time and runs the handler on this thread, so a channel's controls
    // never overlap.
    void Serve() {
        while (!closing_.load()) {
            const int connection = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                // These errors concern one call or one client, so the listener goes on.
                if (errno == EINTR || errno == ECONNABORTED) continue;
                break;  // shut down
            }
            DWORD control = 0;
            // A client that connects but stays silent is dropped after 5 seconds without reaching
            // the handler, so it cannot block later controls for good.
            if (ReadAll(connection, &control, sizeof(control), 5000)) {
                // If the handler reports SERVICE_STOPPED, closing_ is set during this call. The
                // result is still sent below before the loop sees it.
                const DWORD result = handler_(control, 0, nullptr, context_);
                WriteAll(connection, &result, sizeof(result));
            }
            ::close(connection);
        }
        finished_.store(true);
    }

    std::u16string name_;
    LPHANDLER_FUNCTION_EX handler_;
    LPVOID context_;
    std::string path_;
    int listenFd_ = -1;
    std::thread thread_;
    std::mutex joinMutex_;
    std::atomic<bool> closing_{false};
    std::atomic<bool> finished_{false};
};

// The mutex guards all the members. Ids serve as status handles and start at 1, so no handle is
// null.
struct Channels {
    std::mutex mutex;
    std::uintptr_t nextId = 1;
    std::map<std::uintptr_t, std::unique_ptr<ControlChannel>> open;
    // Closed from their own handler: joined at the next registration or at exit.
    std::vector<std::unique_ptr<ControlChannel>> retired;
};

Channels& TheChannels() {
    static Channels channels;
    return channels;
}

}  // namespace

bool SendControl(const std::u16string& name, DWORD control, DWORD limitMs, DWORD& result) {
    sockaddr_un address;
    if (!MakeAddress(ControlSocketPath(name), address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The limit covers the wait for the result, which is sent only once the handler has returned.
    // False can therefore also mean that the handler is still running.
    const bool done = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                      WriteAll(fd, &control, sizeof(control)) && ReadAll(fd, &result, sizeof(result), limitMs);
    ::close(fd);
    return done;
}

}  // namespace qv::service::detail

using qv::service::detail::ControlChannel;
using qv::service::detail::TheChannels;

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR serviceName, LPHANDLER_FUNCTION_EX handler,
                                                    LPVOID context) {
    if (serviceName == nullptr || handler == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::u16string name = serviceName;
    if (qv::service::detail::ServiceFolder(name).empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    auto& channels = TheChannels();
    std::lock_guard<std::mutex> guard(channels.mutex);
    channels.retired.clear();  // their threads have ended or are about to
    for (auto it = channels.open.begin(); it != channels.open.end();) {
        // A new registration replaces one of the same name. Erasing joins the old thread and
        // unlinks its socket file, which must happen before Open binds, or it could remove the new
        // socket.
        if (qv::EqualsNoCase(it->second->Name(), name)) {
            it = channels.open.erase(it);
        } else {
            ++it;
        }
    }
    auto channel = std::make_unique<ControlChannel>(name, handler, context);
    if (!channel->Open()) {
        SetLastError(ERROR_SERVICE_NO_THREAD);
        return nullptr;
    }
    const std::uintptr_t id = channels.nextId++;
    channels.open.emplace(id, std::move(channel));
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<SERVICE_STATUS_HANDLE>(id);
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE statusHandle, LPSERVICE_STATUS status) {
    if (status == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (status->dwCurrentState < SERVICE_STOPPED || status->dwCurrentState > SERVICE_PAUSED) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    auto& channels = TheChannels();
    std::unique_ptr<ControlChannel> stopped;
    std::u16string name;
    {
        std::lock_guard<std::mutex> guard(channels.mutex);
        auto found = channels.open.find(reinterpret_cast<std::uintptr_t>(statusHandle));
        if (found == channels.open.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        name = found->second->Name();
        if (status->dwCurrentState == SERVICE_STOPPED) {
            // Taken out of the map, so this handle is invalid for later reports. The channel
            // itself lives on until the status is written and the mutex is released.
            stopped = std::move(found->second);
            channels.open.erase(found);
        }
    }
    qv::service::detail::StoredStatus stored;
    stored.status = *status;
    // The start time goes with the pid because the system can give a pid to another process later.
    // A stopped service stores neither.
    if (status->dwCurrentState != SERVICE_STOPPED) {
        stored.pid = ::getpid();
        if (const auto stat = qv::process::detail::ReadProcStat(stored.pid)) stored.startTime = stat->startTime;
    }
    bool written;
    {
        qv::service::detail::StateLock lock(name);
        written = qv::service::detail::WriteStatusLocked(name, stored);
    }
    if (stopped) {
        // Closing follows the write, so the stopped state is stored before the socket goes away.
        // Called from the handler, Close cannot join, so the channel is kept in retired and not
        // destroyed on its own thread.
        stopped->Close();
        std::lock_guard<std::mutex> guard(channels.mutex);
        channels.retired.push_back(std::move(stopped));
    }
    if (!written) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

namespace qv::service {

// An unset variable and an empty one both give an empty name.
std::u16string ServiceNameOfProcess() {
    const char* name = std::getenv(kServiceNameVariable);
    return name != nullptr ? qv::ToUtf16(name) : std::u16string();
}

}  // namespace qv::service
