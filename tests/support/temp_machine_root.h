// A fresh machine root per test: a temporary folder that QV_MACHINE_ROOT
// points at while the object lives, removed afterwards.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "driver/wait_until.h"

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

using qv::driver::WaitUntil;

}  // namespace qv::test
