// Faults the service injects on request, each once per arming.
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "win/types.h"

namespace qv::consumer {

enum class Fault {
    RefuseSend,            // the next hand-over fails with E_FAIL, unprocessed
    DropConnection,        // the next hand-over's connection is closed instead
    ShortImage,            // the next image sent is cut to 1347 bytes
    LyingSize,             // the next image sent says it is one byte longer
    NoTerminators,         // the next image sent has no zero unit in any string
    NotBytes,              // the next image sent is a text VARIANT, not bytes
    EventAfterDisconnect,  // the sinks of the live clients fire once after they went
};
inline constexpr std::size_t kFaultCount = 7;

// "refuse-send", "drop-connection", "short-image", "lying-size",
// "no-terminators", "not-bytes", "event-after-disconnect".
bool ParseFault(const std::string& name, Fault& fault);
const char* FaultName(Fault fault);

class Faults {
public:
    void Arm(Fault fault, unsigned times = 1) { m_armed[static_cast<std::size_t>(fault)] += times; }
    // True once per arming.
    bool Take(Fault fault);
    unsigned Armed(Fault fault) const { return m_armed[static_cast<std::size_t>(fault)].load(); }

private:
    std::array<std::atomic<unsigned>, kFaultCount> m_armed{};
};

// Whether any image fault waits to be taken.
bool ImageFaultsArmed(const Faults& faults);
// Damages an image as the image faults say (taking each one that is armed);
// `asText` is set when the image is to go as a text VARIANT instead.
void ApplyImageFaults(Faults& faults, std::vector<BYTE>& image, bool& asText);

}  // namespace qv::consumer
