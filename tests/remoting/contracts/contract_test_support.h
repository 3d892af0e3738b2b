// Messages in and out of the generated contract code, seen as texts.
#pragma once

#include <string>

#include "json/serializable_list.h"
#include "remoting/contracts/service/request_capture.h"
#include "remoting/message/interop_message.h"
#include "remoting/message/message_fields.h"
#include "win/cstring.h"
#include "win/types.h"

namespace qvtest {

// What a sent request carries: the header's strings and the payload text.
struct SentRequest {
    std::u16string function;
    std::u16string conduit;
    std::u16string contract;
    std::u16string object;
    std::u16string originConduit;
    std::u16string originContract;
    std::u16string originObject;
    std::u16string payload;
    // The payload's bytes: the text and its terminating zero unit.
    DWORD payloadSize = 0;
};

inline SentRequest Read(IQVInteropMessage* message) {
    using qv::remoting::ReadMessageField;
    SentRequest sent;
    sent.function = ReadMessageField(message, QVIM_FIELD_FUNCTION_NAME);
    sent.conduit = ReadMessageField(message, QVIM_FIELD_CONDUIT);
    sent.contract = ReadMessageField(message, QVIM_FIELD_CONTRACT);
    sent.object = ReadMessageField(message, QVIM_FIELD_OBJECT);
    sent.originConduit = ReadMessageField(message, QVIM_FIELD_ORIGIN_CONDUIT);
    sent.originContract = ReadMessageField(message, QVIM_FIELD_ORIGIN_CONTRACT);
    sent.originObject = ReadMessageField(message, QVIM_FIELD_ORIGIN_OBJECT);
    sent.payload = qv::remoting::ReadMessagePayloadText(message);
    sent.payloadSize = message->GetPayloadSize();
    return sent;
}

// An incoming request as the service would send it: `method` in the header
// and `payload` (with its terminating zero) behind it. The caller releases it.
inline IQVInteropMessage* MakeRequest(const char16_t* method, std::u16string_view payload) {
    std::u16string text(payload);
    CQVInteropMessage* message =
        CQVInteropMessage::Create(static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)), text.c_str());
    if (message != nullptr) message->SetFunctionName(method);
    return message;
}

// Releases a message at the end of a scope.
class MessageRef {
public:
    explicit MessageRef(IQVInteropMessage* message) : message_(message) {}
    MessageRef(const MessageRef&) = delete;
    MessageRef& operator=(const MessageRef&) = delete;
    ~MessageRef() {
        if (message_ != nullptr) message_->Release();
    }
    IQVInteropMessage* get() const { return message_; }

private:
    IQVInteropMessage* message_;
};

// A list of strings from its elements.
template <typename... Texts>
CQVSerializableList<CStringW> Strings(Texts... texts) {
    CQVSerializableList<CStringW> list;
    (list.AddTail(CStringW(texts)), ...);
    return list;
}

}  // namespace qvtest
