// A fresh machine root per test: a temporary folder that QV_MACHINE_ROOT
// points at while the object lives, removed afterwards.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace qv::test {

class TempMachineRoot {
public:
    TempMachineRoot();
    ~TempMachineRoot();
    TempMachineRoot(const TempMachineRoot&) = delete;
    TempMachineRoot& operator=(const TempMachineRoot&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// Polls `condition` until it holds or `limit` passes. A diagnostic bound, not
// a timing: tests use it so a deadlock fails instead of hanging.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace qv::test
