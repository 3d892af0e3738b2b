/*
 * Creates a uniquely named folder, points the root variable at it, and undoes both on destruction,
 * the variable first.
 */
#include "temp_machine_root.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "win/machine.h"

namespace qv::test {

TempMachineRoot::TempMachineRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-root-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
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
    // A destructor must not throw, so a failed removal is ignored.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace qv::test
