/*
 * Measures a running program from outside, by parsing the text the kernel offers under /proc and,
 * for stacks, the output of gdb. Each call reads afresh and keeps no figures, so a rate needs two
 * calls and a subtraction by the caller. A file or folder that cannot be opened yields zero or an
 * empty result, not an error. ThreadNames disturbs what it looks at, since gdb halts the target
 * while attached, so counts belong before it.
 */
#include "process_probe.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

namespace qv::bench {
namespace {

std::string Proc(pid_t pid) { return "/proc/" + std::to_string(pid); }

// Adds up the numbers of the lines that begin with the field. Matching at the line's start keeps
// "voluntary_ctxt_switches:" from also taking the "nonvoluntary_ctxt_switches:" line. stol skips
// the blanks after the colon and stops at the unit, so "VmRSS:   5120 kB" gives 5120.
long StatusField(const std::string& file, const std::string& field) {
    std::ifstream in(file);
    long total = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field, 0) == 0) total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

// "/usr/lib/libc.so.6" becomes "libc.so.6", and "[stack:12]" becomes "[stack]". Without a slash,
// npos + 1 wraps to 0 and the whole text is kept.
std::string PartName(const std::string& path) {
    if (path.empty()) return "[anon]";
    if (path[0] == '[') return path.rfind("[stack", 0) == 0 ? "[stack]" : path;
    return path.substr(path.rfind('/') + 1);
}

// The name a frame's function goes by, without its arguments and templates' noise.
std::string FunctionOf(const std::string& frame) {
    // "#1  0x00007f10 in CTray::Run (this=0x0)" gives "CTray::Run"; the address is optional
    // because gdb leaves it out of some frames.
    static const std::regex pattern(R"(#\d+\s+(?:0x[0-9a-f]+ in )?([^(]+?)\s*\()");
    std::smatch match;
    if (!std::regex_search(frame, match, pattern)) return "";
    return match[1].str();
}

// The program's own functions, past the waiting machinery every thread ends in.
bool IsOwnFunction(const std::string& function) {
    // These prefixes are tested first, so "qv::clock::WaitFor" is turned down although it holds
    // two of the marks below.
    for (const char* waiting : {"wait_until", "qv::clock::", "qv::detail::", "std::", "__"}) {
        if (function.rfind(waiting, 0) == 0 || function.find(waiting) == 0) return false;
    }
    for (const char* mark : {"CQV", "qv::", "CTray", "CMessageLoop", "CAppModule", "TrayProgram", "wWinMain",
                             "WaitFor", "MsgWait", "GetMessageW", "Sleep", "accept"}) {
        if (function.find(mark) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

long ResidentKb(pid_t pid) { return StatusField(Proc(pid) + "/status", "VmRSS:"); }

std::vector<std::pair<std::string, long>> ResidentParts(pid_t pid) {
    std::ifstream in(Proc(pid) + "/smaps");
    std::map<std::string, long> parts;
    std::string current;
    for (std::string line; std::getline(in, line);) {
        // An Rss line is credited to the mapping whose header came last. Field names such as
        // "Anonymous:" also start with a hex digit, so a header must have a dash before its first
        // space too, as in "7f10-7f20 r-xp".
        if (line.rfind("Rss:", 0) == 0) {
            parts[current] += std::stol(line.substr(4));
        } else if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
                   line.find('-') < line.find(' ')) {
            std::istringstream fields(line);
            std::string range, perms, offset, device, inode, path;
            fields >> range >> perms >> offset >> device >> inode;
            // An anonymous mapping has nothing after the inode; path then stays empty and is
            // counted as "[anon]".
            std::getline(fields >> std::ws, path);
            current = PartName(path);
        }
    }
    std::vector<std::pair<std::string, long>> sorted(parts.begin(), parts.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return sorted;
}

std::vector<std::string> MappedLibraries(pid_t pid) {
    std::ifstream in(Proc(pid) + "/maps");
    std::vector<std::string> libraries;
    for (std::string line; std::getline(in, line);) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string name = PartName(line.substr(slash));
        if (name.find(".so") == std::string::npos || name.rfind("ld-linux", 0) == 0) continue;
        // A library is usually mapped in several segments, one line each, but is listed once,
        // where it first appears.
        if (std::find(libraries.begin(), libraries.end(), name) == libraries.end()) libraries.push_back(name);
    }
    return libraries;
}

std::map<pid_t, long> ThreadSwitches(pid_t pid) {
    std::map<pid_t, long> switches;
    DIR* tasks = ::opendir((Proc(pid) + "/task").c_str());
    if (tasks == nullptr) return switches;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const pid_t tid = std::stoi(entry->d_name);
        switches[tid] = StatusField(Proc(pid) + "/task/" + entry->d_name + "/status", "voluntary_ctxt_switches:") +
                        StatusField(Proc(pid) + "/task/" + entry->d_name + "/status", "nonvoluntary_ctxt_switches:");
    }
    ::closedir(tasks);
    return switches;
}

double CpuMilliseconds(pid_t pid) {
    double total = 0;
    DIR* tasks = ::opendir((Proc(pid) + "/task").c_str());
    if (tasks == nullptr) return total;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream schedstat(Proc(pid) + "/task/" + entry->d_name + "/schedstat");
        double runNanoseconds = 0;
        // The first number is the time on a processor in nanoseconds: 2500000 adds 2.5 ms.
        if (schedstat >> runNanoseconds) total += runNanoseconds / 1e6;
    }
    ::closedir(tasks);
    return total;
}

std::map<pid_t, std::string> ThreadNames(pid_t pid) {
    std::map<pid_t, std::vector<std::string>> frames;
    const std::string command = "gdb -p " + std::to_string(pid) +
                                " -batch -nx -ex 'set pagination off' -ex 'thread apply all bt 60' 2>/dev/null";
    FILE* gdb = ::popen(command.c_str(), "r");
    if (gdb == nullptr) return {};
    static const std::regex threadLine(R"(^Thread \d+ .*\(LWP (\d+)\))");
    pid_t tid = 0;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), gdb) != nullptr) {
        const std::string line = buffer.data();
        std::smatch match;
        if (std::regex_search(line, match, threadLine)) {
            tid = std::stoi(match[1].str());
            // Makes the entry now, so that a thread with no matching frame still comes back, with
            // an empty name.
            frames[tid];
            continue;
        }
        if (tid == 0 || line.empty() || line[0] != '#') continue;
        const std::string function = FunctionOf(line);
        auto& seen = frames[tid];
        // gdb prints the innermost frame first, so the four distinct functions kept are those
        // nearest to where the thread stands.
        if (function.empty() || !IsOwnFunction(function) || seen.size() >= 4) continue;
        if (std::find(seen.begin(), seen.end(), function) == seen.end()) seen.push_back(function);
    }
    ::pclose(gdb);
    std::map<pid_t, std::string> names;
    for (const auto& [thread, functions] : frames) {
        std::string name;
        for (const auto& function : functions) name += (name.empty() ? "" : " < ") + function;
        names[thread] = name;
    }
    return names;
}

}  // namespace qv::bench
