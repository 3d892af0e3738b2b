/*
 * Holds the process-wide transport limits and failure counters in separate atomics, so threads
 * read and change them without a lock. Callers get copies, and a changed limit takes effect at the
 * next GetTransportLimits.
 */
#include "transport/limits.h"

#include <atomic>

#include "win/com_remote.h"

namespace qv::com {

namespace {

// The starting values come from a default TransportLimits, so the defaults are written in one
// place only.
std::atomic<DWORD> g_frameMs{TransportLimits{}.frameMs};
std::atomic<DWORD> g_replyMs{TransportLimits{}.replyMs};
std::atomic<DWORD> g_connectionsPerServer{TransportLimits{}.connectionsPerServer};
std::atomic<DWORD> g_creationMs{TransportLimits{}.creationMs};
std::atomic<DWORD> g_acceptFailures{0};
std::atomic<DWORD> g_refusedConnections{0};

}  // namespace

TransportLimits GetTransportLimits() {
    TransportLimits limits;
    limits.frameMs = g_frameMs.load();
    limits.replyMs = g_replyMs.load();
    limits.connectionsPerServer = g_connectionsPerServer.load();
    limits.creationMs = g_creationMs.load();
    return limits;
}

// The fields are stored one by one: a reader running meanwhile may get some new limits and some
// old.
void SetTransportLimits(const TransportLimits& limits) {
    g_frameMs = limits.frameMs;
    g_replyMs = limits.replyMs;
    g_connectionsPerServer = limits.connectionsPerServer;
    g_creationMs = limits.creationMs;
}

TransportCounters GetTransportCounters() {
    TransportCounters counters;
    counters.acceptFailures = g_acceptFailures.load();
    counters.refusedConnections = g_refusedConnections.load();
    return counters;
}

}  // namespace qv::com

namespace qv::transport {

void CountAcceptFailure() { ++qv::com::g_acceptFailures; }
void CountRefusedConnection() { ++qv::com::g_refusedConnections; }

}  // namespace qv::transport
