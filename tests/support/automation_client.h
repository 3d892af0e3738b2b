// Tests drive the automation channel with the driver's client.
#pragma once

#include "driver/automation_client.h"

namespace qv::test {
using qv::driver::AutomationClient;
using qv::driver::FindWindowIn;
}  // namespace qv::test
