// What a receiver reads out of a message: header strings and the payload text,
// each bounded by the image, never by a terminating zero that may be missing.
#pragma once

#include <string>

#include "remoting/message/interop_message_layout.h"
#include "remoting/message/iqv_interop_message.h"

namespace qv::remoting {

// The string in `field`, up to its first zero unit or the end of the field;
// empty when the message has no image or its size does not cover the header.
std::u16string ReadMessageField(IQVInteropMessage* message, QVIM_FIELD field);

// The payload as UTF-16 text: GetPayloadSize()/2 units, up to the first zero
// unit among them (an odd last byte is not part of any unit).
std::u16string ReadMessagePayloadText(IQVInteropMessage* message);

}  // namespace qv::remoting
