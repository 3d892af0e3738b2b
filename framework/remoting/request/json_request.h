// The JSON request layer: how every generated proxy builds a remote call and
// every generated stub unpacks one. A request is a CQVJSONParser used as a
// writer; parameters are appended unnamed, in the order of the remote
// method's declaration, separated by ~"" at the top level. Nothing in the text
// names a parameter: position is the only key.
//
// Building and sending a call (every proxy method):
//   newJsonRequest(&request);                 on failure skip to freeJsonRequest
//   addJsonParameter(request, ...);           per parameter; stop at a failure
//   sendAsynchronousRequest(request, ...);
//   freeJsonRequest(request);
//
// Unpacking a call (every stub):
//   newJsonRequest(&request);
//   request->Reset(qv::remoting::ReadMessagePayloadText(message));
//   retrieveJsonParameter(request, &value, 0), then inspectJsonParameter(value, message), per parameter;
//   call the handler when every read succeeded; freeJsonRequest(request).
//
// The functions keep no state; a request belongs to the thread that made it.
// sendAsynchronousRequest may run on any thread.
#pragma once

#include <type_traits>

#include "json/json_parser.h"
#include "json/serializable.h"
#include "remoting/interop/iqv_interop.h"
#include "remoting/message/iqv_interop_message.h"
#include "remoting/objects/remote_object.h"
#include "win/cstring.h"
#include "win/types.h"

// A new empty request in *request; QV_E_JSON_REQUEST_NOT_CREATED and null
// when it cannot be made (E_POINTER without an out pointer).
HRESULT newJsonRequest(CQVJSONParser** request);
// Deletes the request (null is fine). Always 0.
HRESULT freeJsonRequest(CQVJSONParser* request);

// Adders. With a key name the value is written as a member ("key":value),
// which only an open object accepts; requests use unnamed values only.
// A null value pointer writes the type's stand-in: the integer 0 for bool,
// int and int64, an empty string for strings and remote objects.
// Each returns the writer's status: 0, or the failure of a writer that
// refused the value (then nothing was written).
HRESULT addJsonParameter(CQVJSONParser* request, const bool* value, LPCWSTR name = nullptr);
HRESULT addJsonParameter(CQVJSONParser* request, const INT* value, LPCWSTR name = nullptr);
HRESULT addJsonParameter(CQVJSONParser* request, const LONGLONG* value, LPCWSTR name = nullptr);
HRESULT addJsonParameter(CQVJSONParser* request, LPCWSTR value, LPCWSTR name = nullptr);
HRESULT addJsonParameter(CQVJSONParser* request, const CStringW& value, LPCWSTR name = nullptr);
// The object's name alone; the location is not transmitted.
HRESULT addJsonParameter(CQVJSONParser* request, const CQVRemoteObject* value, LPCWSTR name = nullptr);
// A record or list writes itself (Serialize with the key name).
HRESULT addJsonParameter(CQVJSONParser* request, const CQVSerializable& value, LPCWSTR name = nullptr);

// An enumeration travels as its 32-bit integer value.
template <typename Enum>
    requires std::is_enum_v<Enum>
HRESULT addJsonParameter(CQVJSONParser* request, const Enum* value, LPCWSTR name = nullptr) {
    if (!value) return addJsonParameter(request, static_cast<const INT*>(nullptr), name);
    const INT number = static_cast<INT>(*value);
    return addJsonParameter(request, &number, name);
}

// Retrievers: the next positional value, or with `named` set a member (key
// and value; the key is only logged). Each returns the reader's status; the
// out value is set only on success.
HRESULT retrieveJsonParameter(CQVJSONParser* request, bool* value, BYTE named);
HRESULT retrieveJsonParameter(CQVJSONParser* request, INT* value, BYTE named);
HRESULT retrieveJsonParameter(CQVJSONParser* request, LONGLONG* value, BYTE named);
HRESULT retrieveJsonParameter(CQVJSONParser* request, CStringW* value, BYTE named);
// The record's or list's own Unserialize status.
HRESULT retrieveJsonParameter(CQVJSONParser* request, CQVSerializable& value, BYTE named);

// Sends the request's text as a message to `location`/`contract`/`object`
// through `interop` (SendRequestEx when `extra` is not 0, else SendRequest),
// naming `functionName`. The three copies and the flag are the proxy's and
// are not written. The message is the caller's only for the call: whoever
// keeps it takes its own reference. Returns the send's status; the writer's
// failure while a list or object is still open; QV_E_MESSAGE_NOT_CREATED when
// the message cannot be made; E_POINTER without request or interop.
HRESULT sendAsynchronousRequest(CQVJSONParser* request, IQVInterop* interop, LPCWSTR functionName,
                                LPCWSTR location, LPCWSTR contract, LPCWSTR object, LPCWSTR locationCopy,
                                LPCWSTR contractCopy, LPCWSTR objectCopy, BYTE flag, DWORD extra);

// The message's function name (header field, read within its bounds). Always 0.
HRESULT extractFunctionNameFromRequest(IQVInteropMessage* message, CStringW& functionName);

// Parameter hooks: every stub calls one after it has read each parameter and
// before it calls the handler. They change nothing and return 0.
HRESULT inspectJsonParameter(const CQVSerializable& value, IQVInteropMessage* message);
HRESULT inspectJsonParameter(bool value, IQVInteropMessage* message);
HRESULT inspectJsonParameter(LONGLONG value, IQVInteropMessage* message);
HRESULT inspectJsonParameter(INT value, IQVInteropMessage* message);
HRESULT inspectJsonParameter(const CStringW& value, IQVInteropMessage* message);
