// The writer thread: takes the records out of the ring in claim order and
// sends them to the destinations; serves dump requests; reloads the settings
// every 30 seconds; drains the ring when stopped.
//
//   loop:
//     wait up to 30 s for the dump request, the stop event or the full event
//     of the slot whose turn it is
//       time-out    -> reload the settings (periodic reload), same slot
//       full        -> output the record, hand the slot on, next position
//       dump        -> write the ring to the dump file, drop its records,
//                      continue after the last claimed position
//       stop        -> output what is left, set the done event, end
//
// Nothing on this thread logs.
#pragma once

#include "logging/log_runtime.h"
#include "win/types.h"

namespace qv::log {

inline constexpr DWORD kReloadIntervalMs = 30000;
inline constexpr DWORD kDumpFillWaitMs = 1000;
inline constexpr DWORD kDrainWaitMs = 10;

// The thread procedure; `parameter` is the LogRuntime.
DWORD WINAPI LogWriterThread(LPVOID parameter);

// A dump asked for on the writer thread itself: writes the ring as it is and
// keeps its records.
void DumpOnWriterThread(LogRuntime& runtime, const char16_t* path);

}  // namespace qv::log
