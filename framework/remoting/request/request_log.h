// Log categories of the request layer.
#pragma once

#include "logging/qv_log.h"

namespace qv::remoting::detail {

// Building and reading requests: {SERLZ} and { QCF }.
inline constexpr DWORD kRequestCategories = QV_LOGCAT_SERLZ | QV_LOGCAT_QCF;

}  // namespace qv::remoting::detail
