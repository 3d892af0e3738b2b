// Output of one record by the writer thread, to each destination in force
// that is not suppressed, in this order: 0x1 (for level 512 the QA log first,
// then the module log), 0x20, 0x2, 0x4, 0x10, 0x8.
#pragma once

#include "logging/log_ring.h"
#include "logging/log_runtime.h"

namespace qv::log {

// Runs on the writer thread; a failing destination affects only itself.
void OutputRecord(const LogRecord& record, LogRuntime& runtime);

}  // namespace qv::log
