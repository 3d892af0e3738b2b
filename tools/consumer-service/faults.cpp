/*
 * Keeps a count of armings per fault and damages outgoing images according to them. ParseFault
 * turns a name into the fault that is armed, Take uses up one arming, and ApplyImageFaults takes
 * the four image faults and changes the bytes in place. The counters are atomic, so arming and
 * taking may happen on different threads without a lock.
 */
#include "faults.h"

#include "remoting/message/interop_message_layout.h"

namespace qv::consumer {

namespace {

// Indexed by the value of Fault, so the order must match the enum; ParseFault and FaultName both
// rely on it.
constexpr const char* kNames[kFaultCount] = {"refuse-send",   "drop-connection", "short-image",
                                             "lying-size",    "no-terminators",  "not-bytes",
                                             "event-after-disconnect"};

constexpr QVIM_FIELD kStringFields[] = {QVIM_FIELD_CONTRACT,       QVIM_FIELD_CONDUIT,         QVIM_FIELD_OBJECT,
                                        QVIM_FIELD_FUNCTION_NAME,  QVIM_FIELD_AUX_STRING1,     QVIM_FIELD_AUX_STRING2,
                                        QVIM_FIELD_ORIGIN_CONDUIT, QVIM_FIELD_ORIGIN_CONTRACT, QVIM_FIELD_ORIGIN_OBJECT};

// Every zero unit of the header's strings, of the payload and of the trailer becomes 'x'.
void RemoveTerminators(std::vector<BYTE>& image) {
    auto fill = [&](std::size_t from, std::size_t to) {
        // Steps by whole 16-bit units and checks the image's end too, as the image may already
        // have been cut short.
        for (std::size_t i = from; i + 1 < to && i + 1 < image.size(); i += 2) {
            if (image[i] == 0 && image[i + 1] == 0) image[i] = 'x';
        }
    };
    for (const QVIM_FIELD& field : kStringFields) fill(field.offset, field.offset + field.units * 2);
    fill(QVIM_OFFSET_PAYLOAD, image.size());
    for (std::size_t i = image.size() >= QVIM_TRAILER_SIZE ? image.size() - QVIM_TRAILER_SIZE : 0; i < image.size(); ++i) {
        if (image[i] == 0) image[i] = 'x';
    }
}

}  // namespace

bool ParseFault(const std::string& name, Fault& fault) {
    for (std::size_t i = 0; i < kFaultCount; ++i) {
        if (name == kNames[i]) {
            fault = static_cast<Fault>(i);
            return true;
        }
    }
    return false;
}

const char* FaultName(Fault fault) { return kNames[static_cast<std::size_t>(fault)]; }

bool Faults::Take(Fault fault) {
    auto& armed = m_armed[static_cast<std::size_t>(fault)];
    unsigned left = armed.load();
    while (left != 0) {
        // A failed exchange reloads `left`, so the count cannot drop below zero: when two threads
        // race for one arming, one gets true and the other then sees 0.
        if (armed.compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
}

bool ImageFaultsArmed(const Faults& faults) {
    for (const Fault fault : {Fault::ShortImage, Fault::LyingSize, Fault::NoTerminators, Fault::NotBytes}) {
        if (faults.Armed(fault) != 0) return true;
    }
    return false;
}

void ApplyImageFaults(Faults& faults, std::vector<BYTE>& image, bool& asText) {
    asText = false;
    // The cut comes first, so the later faults work on the shortened image. Take stands before the
    // size test, so an arming is spent even on an image too small to change.
    if (faults.Take(Fault::ShortImage) && image.size() >= QVIM_OVERHEAD) image.resize(QVIM_OVERHEAD);
    if (faults.Take(Fault::LyingSize) && image.size() >= 4) {
        // The first four bytes are read as a little-endian size and written back one higher: FF 00
        // 00 00 becomes 00 01 00 00.
        const DWORD lie = (static_cast<DWORD>(image[0]) | (static_cast<DWORD>(image[1]) << 8) |
                           (static_cast<DWORD>(image[2]) << 16) | (static_cast<DWORD>(image[3]) << 24)) + 1;
        for (int i = 0; i < 4; ++i) image[i] = static_cast<BYTE>(lie >> (8 * i));
    }
    if (faults.Take(Fault::NoTerminators)) RemoveTerminators(image);
    if (faults.Take(Fault::NotBytes)) asText = true;
}

}  // namespace qv::consumer
