// What every generated stub does: find the method by its exact name and, for
// its own methods, unpack the parameters and call the listener. The generated
// code lists the names in comparison order and the listener's methods.
#pragma once

#include <cstddef>
#include <tuple>

#include "json/json_parser.h"
#include "remoting/contracts/call_parameters.h"
#include "remoting/message/iqv_interop_message.h"
#include "remoting/message/message_fields.h"
#include "remoting/request/json_request.h"
#include "win/cstring.h"
#include "win/types.h"

namespace qv::contracts {

// A method a stub knows: its name on the wire and its unmarshaller.
template <typename Listener>
struct StubMethod {
    const char16_t* name;
    HRESULT (*unpack)(Listener* listener, IQVInteropMessage* message);
};

// Compares the message's method name, exactly, with each name in order. The
// first equal one is unpacked and the name's read status (success) returned,
// whatever the unmarshaller or the handler answered; no equal name gives
// `notMine`, so the next stub can be tried.
template <typename Listener, std::size_t Count>
HRESULT DispatchByName(Listener* listener, IQVInteropMessage* message, const StubMethod<Listener> (&methods)[Count],
                       HRESULT notMine) {
    CStringW name;
    const HRESULT hr = extractFunctionNameFromRequest(message, name);
    if (FAILED(hr)) return hr;
    for (const StubMethod<Listener>& method : methods) {
        if (name == method.name) {
            method.unpack(listener, message);
            return hr;
        }
    }
    return notMine;
}

template <typename Value>
void ReadForHandler(CQVJSONParser* request, Value& value, IQVInteropMessage* message) {
    ReadParameter(request, value);
    inspectJsonParameter(value, message);
}

// Reads every parameter of `method` from the message's payload into values of
// its own, each starting zero, false or empty; a parameter that cannot be read
// stays so and the others are still read. Each value then passes its hook and
// the listener is called with their addresses. Without a listener nothing is
// read and nobody is called.
template <typename Listener, typename... Values>
HRESULT UnpackCall(Listener* listener, IQVInteropMessage* message, HRESULT (Listener::*method)(Values*...)) {
    if (listener == nullptr) return S_OK;
    CQVJSONParser* request = nullptr;
    HRESULT hr = newJsonRequest(&request);
    if (FAILED(hr)) return hr;
    hr = request->Reset(qv::remoting::ReadMessagePayloadText(message));
    if (SUCCEEDED(hr)) {
        std::tuple<Values...> values;  // value-initialised
        std::apply([&](Values&... value) { (ReadForHandler(request, value, message), ...); }, values);
        hr = std::apply([&](Values&... value) { return (listener->*method)(&value...); }, values);
    }
    freeJsonRequest(request);
    return hr;
}

}  // namespace qv::contracts
