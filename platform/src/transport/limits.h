// The transport's counters, kept beside its limits (win/com_remote.h).
#pragma once

namespace qv::transport {

void CountAcceptFailure();
void CountRefusedConnection();

}  // namespace qv::transport
