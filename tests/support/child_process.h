// Tests start second processes with the driver's child process.
#pragma once

#include "driver/child_process.h"

namespace qv::test {
using qv::driver::ChildProcess;
}  // namespace qv::test
