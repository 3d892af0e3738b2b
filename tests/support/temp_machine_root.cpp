#include "temp_machine_root.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "win/machine.h"

namespace qv::test {

TempMachineRoot::TempMachineRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-root-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (const char* prev = std::getenv(qv::machine::kRootVariable)) {
        hadPrevious_ = true;
        previous_ = prev;
    }
    ::setenv(qv::machine::kRootVariable, path_.c_str(), 1);
}

TempMachineRoot::~TempMachineRoot() {
    if (hadPrevious_)
        ::setenv(qv::machine::kRootVariable, previous_.c_str(), 1);
    else
        ::unsetenv(qv::machine::kRootVariable);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace qv::test
