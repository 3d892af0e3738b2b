// What the generated decoders and callback builders of the service side do,
// once: find a request's method by name and read its parameters into typed
// values; make a callback's request as a proxy would send it.
#pragma once

#include <cstddef>

#include "json/json_parser.h"
#include "remoting/contracts/call_parameters.h"
#include "remoting/contracts/service/request_capture.h"
#include "remoting/message/iqv_interop_message.h"
#include "remoting/message/message_fields.h"
#include "remoting/request/json_request.h"
#include "win/cstring.h"
#include "win/types.h"

// A request names a method its contract does not have (the Automation code
// for an unknown name).
inline constexpr HRESULT QV_E_SERVICE_UNKNOWN_METHOD = static_cast<HRESULT>(0x80020006);

namespace qv::contracts {

// Where a callback goes: the header's location (conduit), contract and object.
struct CallbackAddress {
    CStringW location;
    CStringW contract;
    CStringW object;
};

// A method a decoder knows: its name and how its parameters are read.
template <typename Request>
struct ServiceMethod {
    const char16_t* name;
    HRESULT (*read)(CQVJSONParser* reader, Request& request);
};

// Reads every value in order, as a stub does: an unreadable one stays zero,
// false or empty and the others are still read. Gives the first failure and
// its position in `unread`.
template <typename... Values>
HRESULT ReadParameters([[maybe_unused]] CQVJSONParser* reader, [[maybe_unused]] int& unread, Values&... values) {
    HRESULT first = S_OK;
    int position = 0;
    [[maybe_unused]] auto readOne = [&](auto& value) {
        const HRESULT hr = ReadParameter(reader, value);
        if (FAILED(hr) && SUCCEEDED(first)) {
            first = hr;
            unread = position;
        }
        ++position;
    };
    (readOne(values), ...);
    return first;
}

// Fills `request` (its method name, its call and what could not be read) from
// the message: QV_E_SERVICE_UNKNOWN_METHOD when no name matches exactly.
template <typename Request, std::size_t Count>
HRESULT DecodeByName(IQVInteropMessage* message, Request& request, const ServiceMethod<Request> (&methods)[Count]) {
    request = Request{};
    HRESULT hr = extractFunctionNameFromRequest(message, request.method);
    if (FAILED(hr)) return hr;
    for (const ServiceMethod<Request>& method : methods) {
        if (request.method != method.name) continue;
        CQVJSONParser* reader = nullptr;
        hr = newJsonRequest(&reader);
        if (FAILED(hr)) return hr;
        hr = reader->Reset(qv::remoting::ReadMessagePayloadText(message));
        if (SUCCEEDED(hr)) hr = method.read(reader, request);
        request.extraText = reader->GetReadPosition() < reader->GetText().size();
        freeJsonRequest(reader);
        return hr;
    }
    return QV_E_SERVICE_UNKNOWN_METHOD;
}

// Makes the request `method` with the parameters in order, addressed to `to`,
// through the same steps as a proxy's send. *message receives it (null on failure).
template <typename... Params>
HRESULT BuildCall(const CallbackAddress& to, LPCWSTR method, IQVInteropMessage** message, const Params&... params) {
    if (message == nullptr) return E_POINTER;
    *message = nullptr;
    CQVRequestCapture capture;
    CQVJSONParser* request = nullptr;
    HRESULT hr = newJsonRequest(&request);
    if (SUCCEEDED(hr)) hr = AddParameters(request, params...);
    if (SUCCEEDED(hr)) {
        hr = sendAsynchronousRequest(request, &capture, method, to.location, to.contract, to.object, to.location,
                                     to.contract, to.object, 0, 0);
    }
    freeJsonRequest(request);
    if (SUCCEEDED(hr)) *message = capture.Take();
    return hr;
}

}  // namespace qv::contracts
