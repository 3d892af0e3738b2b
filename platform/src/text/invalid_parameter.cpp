/*
 * Keeps a single handler for invalid arguments in an atomic pointer, so it can be swapped from one
 * thread while ReportInvalidParameter on another calls it and passes the error code through.
 */
#include <atomic>

#include "win/crt.h"

namespace {
std::atomic<_invalid_parameter_handler> g_handler{nullptr};
}

_invalid_parameter_handler _set_invalid_parameter_handler(_invalid_parameter_handler handler) {
    return g_handler.exchange(handler);
}

_invalid_parameter_handler _get_invalid_parameter_handler() { return g_handler.load(); }

namespace qv::detail {

int ReportInvalidParameter(const char16_t* function, int error) {
    if (_invalid_parameter_handler handler = g_handler.load()) handler(nullptr, function, nullptr, 0, 0);
    return error;
}

}  // namespace qv::detail
