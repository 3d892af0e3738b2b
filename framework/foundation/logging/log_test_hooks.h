// Test-only hooks of the logger. Product code never calls these.
#pragma once

#include "logging/log_ring.h"
#include "win/types.h"

namespace qv::log::testing {

// Called on the writer thread with each record that passed the writer's
// filter, before any destination. Null removes it. Set it while the logger
// is not running.
using RecordObserver = void (*)(const LogRecord& record, void* context);
void SetRecordObserver(RecordObserver observer, void* context);

// The claim counter of the running logger (-1 before the first claim, and
// when the logger is not running).
LONG ClaimCounter();
// Callers of the running logger waiting for a free slot (0 when not running).
int WaitingCallers();

// Whether a dump request waits for the writer thread.
bool DumpRequested();

// The next Initialize fails as if the writer thread could not be started.
void FailNextWriterThreadStart();

// Lets a stopped logger be initialised again in the same test process (and
// frees what a timed-out Shutdown left once its writer thread has ended).
// Returns false (and does nothing) while the logger is running or its
// writer thread still runs.
bool RearmInitialize();

}  // namespace qv::log::testing

namespace qv::log::detail {

void NotifyRecordObserver(const LogRecord& record);
bool TakeWriterThreadFailure();

}  // namespace qv::log::detail
