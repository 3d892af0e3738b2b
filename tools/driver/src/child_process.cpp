/*
 * Starts a program with its standard input and output on pipes, exchanges lines with it, and ends
 * and reaps it. The constructor sets pid_ and both pipe ends only once the spawn has succeeded,
 * and the other methods test them before use. Wait resets pid_ when it has reaped the child, which
 * turns later Kill and Wait calls into no-ops. The destructor kills and reaps a child that hasn't
 * been waited for.
 */
#include "driver/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace qv::driver {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment) {
    int input[2];
    int output[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. The copies made by dup2 below
    // lose the flag, so the child's standard input and output stay open.
    if (::pipe2(input, O_CLOEXEC) != 0) return;
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return;
    }
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers;
    // These pointers lead into the strings of argv, so argv must not change or go away before the
    // spawn; the same holds for env.
    for (auto& a : argv) argvPointers.push_back(a.data());
    argvPointers.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> envPointers;
    for (auto& e : env) envPointers.push_back(e.data());
    envPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argvPointers.data(), envPointers.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    // The child's ends are closed in the parent by now, whether or not the spawn worked. If
    // output[1] stayed open here, reading would never meet end of file after the child ends.
    if (error != 0) {
        ::close(input[1]);
        ::close(output[0]);
        return;
    }
    pid_ = pid;
    toChild_ = input[1];
    fromChild_ = output[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        // Killing comes first, or Wait could use up its limit on a child that is still running.
        Kill();
        Wait();
    }
    if (toChild_ >= 0) ::close(toChild_);
    if (fromChild_ >= 0) ::close(fromChild_);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Text without a newline stays in buffered_ when the limit passes, so a later call can
        // complete the line: "ab" now and "c\n" later give "abc".
        const auto newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || fromChild_ < 0) return std::nullopt;
        pollfd p{fromChild_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[256];
        const ssize_t n = ::read(fromChild_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

bool ChildProcess::WriteLine(const std::string& line) {
    if (toChild_ < 0) return false;
    const std::string text = line + "\n";
    return ::write(toChild_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProcess::Kill() {
    // This only sends the signal; pid_ stays set until Wait reaps the child.
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

// Gives the raw wait status, not the exit code: on Linux exit code 3 arrives as 768 and needs
// WEXITSTATUS, while death by SIGKILL without a core dump arrives as 9. If the limit passes first,
// pid_ is kept and Wait can be called again.
std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A process descriptor becomes readable when the child ends.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    std::optional<int> result;
    for (;;) {
        int status = 0;
        // The child is checked before the time, so even a limit of zero collects one that has
        // already ended.
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            result = status;
            break;
        }
        if (done < 0 && errno != EINTR) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // Without a process descriptor there is nothing to sleep on, so the loop yields and asks
        // again until the deadline.
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::yield();
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return result;
}

}  // namespace qv::driver
