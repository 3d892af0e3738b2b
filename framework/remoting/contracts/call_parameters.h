// How the parameters of a remote call are added to a request and read back,
// for every kind a contract uses. Proxies and callback builders add; stubs
// and request decoders read.
#pragma once

#include <type_traits>

#include "json/json_parser.h"
#include "json/serializable.h"
#include "remoting/objects/remote_object.h"
#include "remoting/request/json_request.h"
#include "win/cstring.h"
#include "win/types.h"

namespace qv::contracts {

// --- Adding (unnamed, in call order) ----------------------------------------
// Objects and scalars come by address; null writes the type's stand-in (an
// empty string, the integer 0). Records and lists are always given.

inline HRESULT AddParameter(CQVJSONParser* request, const CQVRemoteObject* value) {
    return addJsonParameter(request, value);
}
inline HRESULT AddParameter(CQVJSONParser* request, const CStringW* value) {
    return value != nullptr ? addJsonParameter(request, *value) : addJsonParameter(request, static_cast<LPCWSTR>(nullptr));
}
inline HRESULT AddParameter(CQVJSONParser* request, LPCWSTR value) { return addJsonParameter(request, value); }
inline HRESULT AddParameter(CQVJSONParser* request, const INT* value) { return addJsonParameter(request, value); }
inline HRESULT AddParameter(CQVJSONParser* request, const LONGLONG* value) { return addJsonParameter(request, value); }
inline HRESULT AddParameter(CQVJSONParser* request, const bool* value) { return addJsonParameter(request, value); }
inline HRESULT AddParameter(CQVJSONParser* request, const CQVSerializable& value) {
    return addJsonParameter(request, value);
}

// Adds the parameters in order, stopping at the first that fails.
template <typename... Params>
HRESULT AddParameters([[maybe_unused]] CQVJSONParser* request, const Params&... params) {
    HRESULT hr = S_OK;
    (void)((SUCCEEDED(hr = AddParameter(request, params))) && ...);
    return hr;
}

// --- Reading (the next positional value) ------------------------------------

// A value that cannot be read is left as freshly made (zero, false, empty),
// never half read, and the reader's status is returned.
template <typename Value>
HRESULT ReadParameter(CQVJSONParser* request, Value& value) {
    HRESULT hr;
    if constexpr (std::is_base_of_v<CQVSerializable, Value>) {
        hr = retrieveJsonParameter(request, value, 0);
    } else {
        hr = retrieveJsonParameter(request, &value, 0);
    }
    if (FAILED(hr)) value = Value{};
    return hr;
}

}  // namespace qv::contracts
