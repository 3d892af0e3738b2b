// Who the simulated service is to COM: its class, under the ProgID the
// deliverables ask for, registered in HKCR as a local server.
#pragma once

#include <string>

#include "win/types.h"

namespace qv::consumer {

// The simulated service's class {C6F0D2A1-5B7E-4E0F-9A3C-1D2E4F6A8B90}.
inline constexpr CLSID CLSID_QVConsumer = {0xC6F0D2A1, 0x5B7E, 0x4E0F, {0x9A, 0x3C, 0x1D, 0x2E, 0x4F, 0x6A, 0x8B, 0x90}};

// Writes HKCR\QVConsumerService.QVConsumer\CLSID and
// HKCR\CLSID\{clsid}\LocalServer32 (the program's path) and \ProgID.
HRESULT RegisterServer(const std::u16string& programPath);
// Removes what RegisterServer wrote; S_OK when nothing was there.
HRESULT UnregisterServer();

}  // namespace qv::consumer
