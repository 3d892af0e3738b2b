// Failure codes of the remoting library.
// FIXME: fold into win/qv_status.h once that header is on main.
#pragma once

#include "win/types.h"

// A request's message could not be made (no text, no memory).
inline constexpr HRESULT QV_E_MESSAGE_NOT_CREATED = static_cast<HRESULT>(0x87FFE159);
// A JSON request object could not be made.
inline constexpr HRESULT QV_E_JSON_REQUEST_NOT_CREATED = static_cast<HRESULT>(0x87FFE026);
