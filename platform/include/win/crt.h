// The C runtime's invalid-parameter handler. The layer's "_s" string
// functions (wcscpy_s, wcscat_s, wcsncpy_s, wcstombs_s) call it when they
// refuse a parameter (EINVAL or ERANGE), then return as they would without
// one. Process-wide; thread-safe.
#pragma once

#include <cstdint>

using _invalid_parameter_handler = void (*)(const char16_t* expression, const char16_t* function,
                                            const char16_t* file, unsigned int line, std::uintptr_t reserved);

// Sets the handler (null: none) and returns the one before.
_invalid_parameter_handler _set_invalid_parameter_handler(_invalid_parameter_handler handler);
_invalid_parameter_handler _get_invalid_parameter_handler();

namespace qv::detail {

// Calls the handler, if any, for `function`; returns `error` for the caller to return.
int ReportInvalidParameter(const char16_t* function, int error);

}  // namespace qv::detail
