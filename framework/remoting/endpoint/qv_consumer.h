// The service's COM object as the deliverables see it: the ProgID, the dual
// interface whose slots 7 and 10 carry message images, and the event
// interface whose DISPID 8 brings one. In place of the service's type
// library, the interface travels through the marshaller registered here.
#pragma once

#include "win/oleauto.h"
#include "win/types.h"
#include "win/unknwn.h"

inline constexpr const char16_t* QV_CONSUMER_PROGID = u"QVConsumerService.QVConsumer";

// Type library QVConsumerServiceLib {3B19DAA4-782D-4C38-8908-413AC53EF69C}, version 1.0.
inline constexpr GUID LIBID_QVConsumerServiceLib = {
    0x3B19DAA4, 0x782D, 0x4C38, {0x89, 0x08, 0x41, 0x3A, 0xC5, 0x3E, 0xF6, 0x9C}};
// {32D29CFF-834E-495B-88B1-04A404BCEB3B}
inline constexpr IID IID_IQVConsumer = {0x32D29CFF, 0x834E, 0x495B, {0x88, 0xB1, 0x04, 0xA4, 0x04, 0xBC, 0xEB, 0x3B}};
// _IQVConsumerEvents {A9DDEC78-F94A-40C2-A5E4-A6B55C94B5DB}
inline constexpr IID DIID__IQVConsumerEvents = {
    0xA9DDEC78, 0xF94A, 0x40C2, {0xA5, 0xE4, 0xA6, 0xB5, 0x5C, 0x94, 0xB5, 0xDB}};

// The event that brings one message image (a VT_ARRAY | VT_UI1 VARIANT).
inline constexpr DISPID QV_CONSUMER_DISPID_CHUNK = 8;
// What the service answers a fetch when no image waits.
inline constexpr HRESULT QV_CONSUMER_E_NOTHING_WAITING = static_cast<HRESULT>(0x8004020C);

// The dual interface. Slots 8 and 9 are the service's own; the deliverables
// never call them.
class IQVConsumer : public IDispatch {
public:
    // Slot 7: hands over one message image.
    virtual HRESULT ForwardData(VARIANT data) = 0;
    virtual HRESULT Reserved8() = 0;
    virtual HRESULT Reserved9() = 0;
    // Slot 10: the next image waiting for this connection, or QV_CONSUMER_E_NOTHING_WAITING.
    virtual HRESULT RetrieveData(VARIANT* data) = 0;

protected:
    ~IQVConsumer() = default;
};

// Slot numbers as the marshaller carries them.
inline constexpr DWORD QV_CONSUMER_SLOT_FORWARD = 7;
inline constexpr DWORD QV_CONSUMER_SLOT_RETRIEVE = 10;

namespace qv::remoting {

// Registers how IQVConsumer travels between processes. Idempotent and
// thread-safe; the endpoint and the service call it before creating or
// serving the object.
void RegisterQVConsumerMarshaller();

}  // namespace qv::remoting
