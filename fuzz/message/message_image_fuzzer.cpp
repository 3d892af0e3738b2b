// A received message image is outside input. This target takes bytes as the
// endpoint does (refuse a short array, adopt a copy, drop a size mismatch) and
// then reads every header field and the payload text, unpacks the payload as
// a stub would, copies the message and stamps the reply address, as the first
// receivers do.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "remoting/message/image_bytes.h"
#include "remoting/message/interop_message.h"
#include "remoting/message/message_fields.h"
#include "json/serializable_list.h"
#include "remoting/request/json_request.h"

namespace {

const QVIM_FIELD kStringFields[] = {
    QVIM_FIELD_CONTRACT,      QVIM_FIELD_CONDUIT,        QVIM_FIELD_OBJECT,
    QVIM_FIELD_FUNCTION_NAME, QVIM_FIELD_AUX_STRING1,    QVIM_FIELD_AUX_STRING2,
    QVIM_FIELD_ORIGIN_CONDUIT, QVIM_FIELD_ORIGIN_CONTRACT, QVIM_FIELD_ORIGIN_OBJECT,
};

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Unpacks the payload as a stub does: positional values of whatever kind
// reads, until none does.
void Unpack(IQVInteropMessage* message) {
    CStringW function;
    Check(extractFunctionNameFromRequest(message, function) == S_OK);
    CQVJSONParser* request = nullptr;
    if (FAILED(newJsonRequest(&request))) return;
    request->Reset(qv::remoting::ReadMessagePayloadText(message));
    for (int values = 0; values < 1000; ++values) {
        CStringW text;
        LONGLONG number = 0;
        bool flag = false;
        CQVSerializableList<CStringW> list;
        if (SUCCEEDED(retrieveJsonParameter(request, &text, 0))) continue;
        if (SUCCEEDED(retrieveJsonParameter(request, &number, 0))) continue;
        if (SUCCEEDED(retrieveJsonParameter(request, &flag, 0))) continue;
        if (SUCCEEDED(retrieveJsonParameter(request, list, 0))) continue;
        break;
    }
    freeJsonRequest(request);
}

void Receive(const uint8_t* data, DWORD size, bool stampTrueSize) {
    LPBYTE image = CQVInteropMessage::AllocateImage(size);
    if (!image) return;
    std::memcpy(image, data, size);
    if (stampTrueSize) qv::remoting::WriteImageDword(image, QVIM_OFFSET_TOTAL_SIZE, size);
    CQVInteropMessage* message = CQVInteropMessage::Create(image);
    if (!message) {
        CQVInteropMessage::FreeImage(image);
        return;
    }
    if (message->GetSize() != size) {
        message->Release();
        return;
    }
    Check(message->GetPayloadSize() == size - QVIM_OVERHEAD);
    for (const QVIM_FIELD& field : kStringFields)
        Check(qv::remoting::ReadMessageField(message, field).size() <= field.units);
    Check(qv::remoting::ReadMessagePayloadText(message).size() <= message->GetPayloadSize() / 2);
    Unpack(message);

    CQVInteropMessage* copy = CQVInteropMessage::Create(message);
    Check(copy != nullptr);
    Check(copy->GetSize() == size);
    // Header and payload are copied; the trailer is the copy's own three zeros.
    Check(std::memcmp(copy->GetInternalMessage(), message->GetInternalMessage(), size - QVIM_TRAILER_SIZE) == 0);
    const BYTE* trailer = copy->GetInternalMessage() + size - QVIM_TRAILER_SIZE;
    Check(trailer[0] == 0 && trailer[1] == 0 && trailer[2] == 0);
    copy->SetOriginConduit(u"local");
    copy->Release();

    message->SetOriginConduit(u"Server: {00000000-0000-0000-0000-000000000000}");
    Check(qv::remoting::ReadMessageField(message, QVIM_FIELD_ORIGIN_CONDUIT).size() == 46);
    message->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < QVIM_SMALLEST_RECEIVED_IMAGE || size > 0xFFFFFFFFu) return 0;
    const DWORD bytes = static_cast<DWORD>(size);
    // As received, and once more with a truthful size field so that arbitrary
    // headers and payloads always reach the readers.
    Receive(data, bytes, false);
    Receive(data, bytes, true);
    return 0;
}
