// What ShellExecuteW recorded in the machine root's run folder when the
// opener is "record" (QV_SHELL_OPENER=record).
#pragma once

#include <string>
#include <vector>

namespace qv::test {

struct ShellCall {
    std::string verb;
    std::string file;
    std::string parameters;
    std::string directory;
    int show = 0;

    bool operator==(const ShellCall&) const = default;
};

// Every recorded call of the current machine root, oldest first; an empty
// list when nothing was recorded. A line that does not parse fails the test.
std::vector<ShellCall> RecordedShellCalls();

// Sets QV_SHELL_OPENER for the object's life and restores it afterwards.
class ScopedShellOpener {
public:
    explicit ScopedShellOpener(const char* opener);
    ~ScopedShellOpener();
    ScopedShellOpener(const ScopedShellOpener&) = delete;
    ScopedShellOpener& operator=(const ScopedShellOpener&) = delete;

private:
    std::string previous_;
    bool hadPrevious_ = false;
};

}  // namespace qv::test
