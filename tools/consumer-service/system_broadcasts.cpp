/*
 * Turns a scenario's JSON into a window message and hands it to each automation socket found in
 * the run folder. Reading and sending are separate: the first checks the JSON and fills a
 * SystemBroadcast, the second sends it as one JSON line per socket, counts the programs that
 * answer "ok" and adds one record to the call log. No list of programs is kept; the folder is read
 * again for each broadcast, so programs may come and go between two of them.
 */
#include "system_broadcasts.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <utility>
#include <vector>

#include "call_log.h"
#include "win/machine.h"
#include "win/window.h"

namespace qv::consumer {
namespace {

// The system's session-change message; no program here handles it yet.
constexpr UINT kSessionChange = 0x02B1;  // WM_WTSSESSION_CHANGE
constexpr WPARAM kSuspend = 4;   // PBT_APMSUSPEND
constexpr WPARAM kResume = 18;   // PBT_APMRESUMEAUTOMATIC
constexpr WPARAM kLogon = 5;     // WTS_SESSION_LOGON
constexpr WPARAM kLogoff = 6;    // WTS_SESSION_LOGOFF
constexpr WPARAM kLock = 7;      // WTS_SESSION_LOCK
constexpr WPARAM kUnlock = 8;    // WTS_SESSION_UNLOCK

// A word the scenario may use and the wParam it stands for.
struct NamedEvent {
    const char* name;
    WPARAM event;
};

// A name from `names` or a number; false for anything else.
bool ReadEvent(const nlohmann::json& json, const std::vector<NamedEvent>& names, WPARAM& event) {
    // Numbers pass through unchecked, so a scenario can send events that have no name here;
    // negative or fractional ones are refused.
    if (json.is_number_unsigned()) {
        event = json.get<WPARAM>();
        return true;
    }
    if (!json.is_string()) return false;
    for (const NamedEvent& named : names) {
        if (json.get<std::string>() == named.name) {
            event = named.event;
            return true;
        }
    }
    return false;
}

// The automation channels listening in the run folder, one per program.
std::vector<std::string> ChannelSockets() {
    std::vector<std::string> sockets;
    const std::string folder = qv::machine::RunFolder();
    DIR* directory = ::opendir(folder.c_str());
    // A run folder that cannot be opened counts as no program listening, not as an error.
    if (directory == nullptr) return sockets;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        // Both ends of the name must match: "automation-12.sock" is taken, "automation-12.log" is
        // not.
        if (name.rfind("automation-", 0) == 0 && name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0) {
            sockets.push_back(folder + "/" + name);
        }
    }
    ::closedir(directory);
    return sockets;
}

// One request line to the channel at `path`; true when it answered "ok".
bool AskChannel(const std::string& path, const std::string& line, int limitMs) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit with its closing null; one exactly as long as sun_path is refused, since
    // the copy below writes size + 1 bytes.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Milliseconds split into seconds and microseconds: 1500 gives 1 s and 500000 us. The limit
    // applies to each blocking send and receive.
    timeval limit{limitMs / 1000, (limitMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = line + "\n";
        // MSG_NOSIGNAL turns a peer that has already closed into a failed send; otherwise SIGPIPE
        // could end the service. A request sent in part counts as not taken.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            std::string answer;
            char buffer[512];
            // A stream may deliver the answer in pieces, so reading goes on to the line break. A
            // closed connection, an error or the time limit ends it earlier.
            while (answer.find('\n') == std::string::npos) {
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                answer.append(buffer, static_cast<std::size_t>(got));
            }
            // Parsing without exceptions turns an empty or broken answer into a discarded value,
            // which is not an object and so counts as a refusal.
            const auto parsed = nlohmann::json::parse(answer.substr(0, answer.find('\n')), nullptr, false);
            ok = parsed.is_object() && parsed.value("ok", false);
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace

bool ReadSystemBroadcast(const nlohmann::json& json, SystemBroadcast& broadcast, std::string& error) {
    // The keys are tried in this order, so an object with both "power" and "session" is read as a
    // power event.
    if (json.contains("power")) {
        broadcast = {"PowerBroadcast", WM_POWERBROADCAST, 0, 0};
        if (ReadEvent(json.at("power"), {{"suspend", kSuspend}, {"resume", kResume}}, broadcast.wParam)) return true;
        error = "power is \"suspend\", \"resume\" or an event number";
        return false;
    }
    if (json.contains("session")) {
        // The session's id travels in lParam; a scenario that names none means session 1.
        broadcast = {"SessionChange", kSessionChange, 0, json.value("id", 1)};
        if (ReadEvent(json.at("session"),
                      {{"logon", kLogon}, {"logoff", kLogoff}, {"lock", kLock}, {"unlock", kUnlock}},
                      broadcast.wParam)) {
            return true;
        }
        error = "session is \"logon\", \"logoff\", \"lock\", \"unlock\" or an event number";
        return false;
    }
    if (json.value("user", std::string()) == "changed") {
        broadcast = {"UserChanged", WM_USERCHANGED, 0, 0};
        return true;
    }
    error = "a broadcast names \"power\", \"session\" or \"user\"";
    return false;
}

int SendSystemBroadcast(const SystemBroadcast& broadcast, CallLog& calls, int limitMs) {
    const std::string request = nlohmann::json{{"command", "broadcast"},
                                               {"message", broadcast.message},
                                               {"wParam", broadcast.wParam},
                                               {"lParam", broadcast.lParam}}
                                    .dump();
    int programs = 0;
    // The programs are asked one after another, so their waits add up: three that accept the
    // request and stay silent take about 15 s at the default limit.
    for (const std::string& socket : ChannelSockets()) programs += AskChannel(socket, request, limitMs) ? 1 : 0;
    CallRecord record;
    record.contract = "system";
    record.object = "*";
    record.method = broadcast.method;
    // The parameters are stored as JSON text. A suspend that two programs took reads
    // {"lParam":0,"programs":2,"wParam":4}. The record is added even when no program took it.
    record.parameters = nlohmann::json{{"wParam", broadcast.wParam}, {"lParam", broadcast.lParam}, {"programs", programs}}
                            .dump();
    calls.Add(std::move(record));
    return programs;
}

}  // namespace qv::consumer
