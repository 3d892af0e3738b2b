// The ring dump the crash reporter asks for: `path` + ".log", UTF-16 with the
// byte-order mark FF FE, then one "LOGBUFFERDUMP: " line per slot in slot
// order, all 20, empty ones included.
#pragma once

#include "logging/log_ring.h"
#include "win/types.h"

namespace qv::log {

// The caller holds every slot (LogRing::HoldAll); a slot whose bit is set in
// `skipSlots` is still being filled and is written as an empty line. Nothing
// is written when the file cannot be created.
void WriteDumpFile(const char16_t* path, LogRing& ring, DWORD skipSlots);

}  // namespace qv::log
