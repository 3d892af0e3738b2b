/*
 * Turns header fields and the payload of a message into strings. Both functions check the message
 * and its data pointer first, and give an empty string when either is null.
 */
#include "remoting/message/message_fields.h"

#include "remoting/message/image_bytes.h"

namespace qv::remoting {

std::u16string ReadMessageField(IQVInteropMessage* message, QVIM_FIELD field) {
    if (!message) return {};
    const BYTE* image = message->GetInternalMessage();
    if (!image || message->GetSize() < QVIM_OVERHEAD) return {};
    return ReadImageString(image, field);
}

std::u16string ReadMessagePayloadText(IQVInteropMessage* message) {
    if (!message) return {};
    const BYTE* payload = message->GetPayload();
    if (!payload) return {};
    return ReadImageUnits(payload, message->GetPayloadSize() / 2);
}

}  // namespace qv::remoting
