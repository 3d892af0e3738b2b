// Status codes of the JSON reader that callers test for by value.
// FIXME: fold into win/qv_status.h once that header is on main.
#pragma once

#include "win/types.h"

// Success: the list or object being opened is `null`; nothing is to be read
// from it, and the matching end reader consumes the `null`.
constexpr HRESULT QV_S_JSON_NULL = static_cast<HRESULT>(0x00040203);
// A named integer member holds something that is not a number.
constexpr HRESULT QV_E_JSON_NOT_A_NUMBER = static_cast<HRESULT>(0x80040209);
