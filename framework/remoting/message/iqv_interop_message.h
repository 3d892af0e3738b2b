// One remote request on its way, seen through the interface by which the hub,
// the dispatcher, the endpoint and the hosted objects pass it around.
#pragma once

#include "win/types.h"
#include "win/unknwn.h"

// Reference-counted; every holder that keeps a message takes its own reference.
// The image is filled before the message is handed on and only read afterwards
// (the receiving endpoint stamps the origin conduit before anyone else sees it),
// so the image needs no lock. Counts are interlocked: any thread may call.
class IQVInteropMessage : public IUnknown {
public:
    // Give the message its image, only when it has none yet and size is not 0
    // (and, for the first form, payload is not null). Returns the image or null.
    virtual LPBYTE CreateInternalMessage(DWORD payloadSize, LPCVOID payload) = 0;
    virtual LPBYTE CreateInternalMessage(DWORD payloadSize) = 0;

    // Null, 0 and null when the message has no image.
    virtual LPBYTE GetInternalMessage() = 0;
    virtual DWORD GetSize() = 0;
    virtual LPBYTE GetPayload() = 0;
    virtual DWORD GetPayloadSize() = 0;

    // Header setters: return 0 always and do nothing without an image. A string
    // longer than its field is cut to the field's size less one unit.
    virtual HRESULT SetOriginConduit(LPCWSTR text) = 0;
    virtual HRESULT SetOriginContract(LPCWSTR text) = 0;
    virtual HRESULT SetContract(LPCWSTR text) = 0;
    virtual HRESULT SetOriginObject(LPCWSTR text) = 0;
    virtual HRESULT SetConduit(LPCWSTR text) = 0;
    virtual HRESULT SetObject(LPCWSTR text) = 0;
    virtual HRESULT SetFunctionName(LPCWSTR text) = 0;
    virtual HRESULT SetAuxString2(LPCWSTR text) = 0;
    virtual HRESULT SetAuxString1(LPCWSTR text) = 0;
    virtual HRESULT SetNumber2(DWORD value) = 0;
    virtual HRESULT SetNumber1(DWORD value) = 0;
    virtual HRESULT SetFlag1(BYTE value) = 0;
    virtual HRESULT SetFlag2(BYTE value) = 0;

    // Failed delivery attempts inside the process; not part of the image.
    virtual HRESULT IncrementFailureCount() = 0;
    virtual HRESULT GetFailureCount(DWORD* count) = 0;

    virtual HRESULT SetGuid(REFGUID guid) = 0;

protected:
    ~IQVInteropMessage() = default;
};
