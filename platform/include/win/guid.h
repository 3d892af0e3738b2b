// GUID text and creation. GUID itself (Windows byte layout) is in win/types.h.
#pragma once

#include "win/types.h"

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPCLSID = CLSID*;
using LPIID = IID*;
using RPC_STATUS = LONG;

constexpr RPC_STATUS RPC_S_OK = 0;
constexpr RPC_STATUS RPC_S_INVALID_ARG = 87;
constexpr RPC_STATUS RPC_S_INTERNAL_ERROR = 1766;
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);

// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; answers the
// units written with the terminator (39), or 0 when the buffer is smaller.
int StringFromGUID2(REFGUID guid, LPOLESTR text, int cchMax);

// Reads the braced form (either case); CO_E_CLASSSTRING for any other text,
// E_INVALIDARG for null arguments. The result is GUID_NULL on failure.
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
HRESULT IIDFromString(LPCOLESTR text, LPIID iid);

// A random (version 4) identifier.
RPC_STATUS UuidCreate(UUID* uuid);

inline BOOL IsEqualGUID(REFGUID a, REFGUID b) { return a == b ? TRUE : FALSE; }
inline BOOL IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline BOOL IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
