// Waits on an address: a thread sleeps while a value in memory equals the one
// it saw, and another thread that changed the value wakes it. No handle, no
// lock of the layer: the cheapest sleep the layer offers, for lock-free code
// that has to block now and then. Every function here is thread-safe.
//
// The time-out is real time, not the clock seam: these waits are the short
// sleeps of code that re-checks its own state after every return (a manual
// clock would stop them for good).
#pragma once

#include "win/types.h"

// Sleeps while the `size` bytes (1, 2, 4 or 8) at `address` equal those at
// `compareAddress`, at most `milliseconds` (INFINITE: no limit). TRUE when the
// value differed at the call or a wake came (which may be spurious: look
// again); FALSE with ERROR_TIMEOUT when the time passed, FALSE with
// ERROR_INVALID_PARAMETER for another size or a null address.
BOOL WaitOnAddress(volatile void* address, void* compareAddress, SIZE_T size, DWORD milliseconds);

// Wake one, or every, thread waiting on `address` (others may wake too).
// Change the value before waking; costs no system call while nobody waits.
void WakeByAddressSingle(void* address);
void WakeByAddressAll(void* address);
