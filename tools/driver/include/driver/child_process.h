// A child process for a driver that needs a second process: started with
// posix_spawn, talked to by lines over its standard input and output. Every
// read has a diagnostic limit so a stuck child fails the caller instead of
// hanging it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qv::driver {

class ChildProcess {
public:
    // Starts `program` with `arguments` and extra "NAME=value" environment
    // entries on top of the current environment. Check IsRunning().
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment = {});
    // Kills a child still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool IsRunning() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // The next line of output without its newline; nothing at end of output
    // or when `limit` passes.
    std::optional<std::string> ReadLine(std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool WriteLine(const std::string& line);
    // SIGKILL: the child dies without any clean-up of its own.
    void Kill();
    // Waits for the end; the exit status as waitpid reports it, or nothing
    // when `limit` passes.
    std::optional<int> Wait(std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string buffered_;
};

}  // namespace qv::driver
