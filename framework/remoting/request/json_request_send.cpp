/*
 * Turns a finished JSON request into an interop message and sends it, and reads the function name
 * back on the receiving side. Sending runs through one status, hr: text, message, header fields
 * and send each happen only while it is a success, so the first failure is the one returned. The
 * function owns the reference from Create and drops it at the end on every path once a message
 * exists.
 */
#include <string>

#include "remoting/message/interop_message.h"
#include "remoting/message/interop_message_layout.h"
#include "remoting/message/message_fields.h"
#include "remoting/remoting_log.h"
#include "remoting/request/json_request.h"
#include "remoting/request/request_log.h"
#include "win/qv_status.h"

using namespace qv::remoting::detail;

namespace {

constexpr const char* kSendFunction = "sendAsynchronousRequest";
// A message that could not be made.
constexpr DWORD kBuildCategories = QV_LOGCAT_QCF | QV_LOGCAT_SERLZ | QV_LOGCAT_MESSG;
// A message on its way out.
constexpr DWORD kOutgoingCategories = QV_LOGCAT_COMMU | QV_LOGCAT_TRACK | QV_LOGCAT_OUT | QV_LOGCAT_MESSG;
// The outcome of the send.
constexpr DWORD kSentCategories = QV_LOGCAT_QCF | QV_LOGCAT_SERLZ | QV_LOGCAT_COMMU | QV_LOGCAT_MESSG;

// The payload is the text with its terminating zero unit.
CQVInteropMessage* MessageForText(const std::u16string& text) {
    // Checked in units before any doubling, so the size sum below cannot overflow. The 2 set aside
    // is the terminating zero unit.
    if (text.size() > (QVIM_LARGEST_PAYLOAD - 2) / 2) return nullptr;
    // A text of 3 units takes 2 * 3 + 2 = 8 bytes; c_str() supplies the zero unit that the extra 2
    // bytes cover.
    return CQVInteropMessage::Create(static_cast<DWORD>(2 * text.size() + 2), text.c_str());
}

}  // namespace

HRESULT sendAsynchronousRequest(CQVJSONParser* request, IQVInterop* interop, LPCWSTR functionName,
                                LPCWSTR location, LPCWSTR contract, LPCWSTR object, LPCWSTR locationCopy,
                                LPCWSTR contractCopy, LPCWSTR objectCopy, BYTE flag, DWORD extra) {
    if (!request) return E_POINTER;
    std::u16string text;
    HRESULT hr = request->GetOutput(text);
    CQVInteropMessage* message = nullptr;
    if (SUCCEEDED(hr)) {
        message = MessageForText(text);
        if (!message) hr = QV_E_MESSAGE_NOT_CREATED;
    }
    // A null message has already turned hr into a failure, so the setters are reached only with a
    // valid pointer.
    if (SUCCEEDED(hr)) hr = message->SetFunctionName(functionName);
    if (SUCCEEDED(hr)) hr = message->SetConduit(location);
    if (SUCCEEDED(hr)) hr = message->SetContract(contract);
    if (SUCCEEDED(hr)) hr = message->SetObject(object);
    // The origin fields repeat the target's location, contract and object; the separate copy
    // parameters are not used for them.
    if (SUCCEEDED(hr)) hr = message->SetOriginConduit(location);
    if (SUCCEEDED(hr)) hr = message->SetOriginContract(contract);
    if (SUCCEEDED(hr)) hr = message->SetOriginObject(object);
    if (FAILED(hr)) {
        Log(QV_LOG_ERROR, kBuildCategories, kSendFunction,
            u"HRESULT: 0x%X. Error creating a CQVInteropMessage out of a serialized Json message", hr);
    }
    Log(QV_LOG_NOISE, kOutgoingCategories, kSendFunction, u"Proxy sending message %p to Interop.",
        static_cast<const void*>(message));
    if (SUCCEEDED(hr) && !interop) hr = E_POINTER;  // an object whose attach failed has nothing to send through
    if (SUCCEEDED(hr)) hr = extra != 0 ? interop->SendRequestEx(message, extra) : interop->SendRequest(message);
    if (FAILED(hr)) {
        Log(QV_LOG_ERROR, kSentCategories, kSendFunction,
            u"HRESULT: 0x%X. CQVInteropMessage(%p) Could not be sent.", hr, static_cast<const void*>(message));
    } else {
        Log(QV_LOG_NOISE, kSentCategories, kSendFunction, u"CQVInteropMessage(%p) sent.",
            static_cast<const void*>(message));
    }
    // Whoever keeps the message holds its own reference.
    if (message) message->Release();
    // The local reference is gone by now, so message must not be used after this point.
    return hr;
}

HRESULT extractFunctionNameFromRequest(IQVInteropMessage* message, CStringW& functionName) {
    // The temporary string lives until the end of this statement, so the view stays valid while
    // the CStringW is built. A null message or a short image gives an empty name, still with S_OK.
    functionName = CStringW(std::u16string_view(qv::remoting::ReadMessageField(message, QVIM_FIELD_FUNCTION_NAME)));
    Log(QV_LOG_NOISE, kRequestCategories, "extractFunctionNameFromRequest",
        u"Function name extracted from request: %s.", functionName.GetString());
    return S_OK;
}
