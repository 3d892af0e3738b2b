// The interop message: a reference-counted object over one contiguous image
// (1344-byte header, payload, three zero bytes). See interop_message_layout.h.
#pragma once

#include <atomic>

#include "remoting/message/interop_message_layout.h"
#include "remoting/message/iqv_interop_message.h"

class CQVInteropMessage final : public IQVInteropMessage {
public:
    // Wraps a received image without copying it; the message owns it from now
    // on. The image must come from AllocateImage and hold at least as many
    // bytes as its size field says: the receiver checks that before anyone
    // reads the message. Null for a null image or when memory runs out; the
    // image then stays the caller's.
    static CQVInteropMessage* Create(LPBYTE image);
    // A new message whose image holds a copy of the payload; null when size is
    // 0, payload is null or memory runs out.
    static CQVInteropMessage* Create(DWORD payloadSize, LPCVOID payload);
    // A copy of `source`: same header, payload and failure count, and a zero
    // trailer. Null when the source has no image or memory runs out.
    static CQVInteropMessage* Create(IQVInteropMessage* source);

    // The allocator of images that Create(image) adopts: `bytes` zeroed bytes, or null.
    static LPBYTE AllocateImage(DWORD bytes);
    static void FreeImage(LPBYTE image);

    // An empty message with one reference; give it an image with CreateInternalMessage.
    CQVInteropMessage();
    CQVInteropMessage(const CQVInteropMessage&) = delete;
    CQVInteropMessage& operator=(const CQVInteropMessage&) = delete;

    // The message is only ever used through IQVInteropMessage: every query fails with E_FAIL.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    LPBYTE CreateInternalMessage(DWORD payloadSize, LPCVOID payload) override;
    LPBYTE CreateInternalMessage(DWORD payloadSize) override;

    LPBYTE GetInternalMessage() override;
    DWORD GetSize() override;
    LPBYTE GetPayload() override;
    // Total size less the 1347 bytes of header and trailer; 0 as well when a
    // damaged size field is smaller than that.
    DWORD GetPayloadSize() override;

    HRESULT SetOriginConduit(LPCWSTR text) override;
    HRESULT SetOriginContract(LPCWSTR text) override;
    HRESULT SetContract(LPCWSTR text) override;
    HRESULT SetOriginObject(LPCWSTR text) override;
    HRESULT SetConduit(LPCWSTR text) override;
    HRESULT SetObject(LPCWSTR text) override;
    HRESULT SetFunctionName(LPCWSTR text) override;
    HRESULT SetAuxString2(LPCWSTR text) override;
    HRESULT SetAuxString1(LPCWSTR text) override;
    HRESULT SetNumber2(DWORD value) override;
    HRESULT SetNumber1(DWORD value) override;
    HRESULT SetFlag1(BYTE value) override;
    HRESULT SetFlag2(BYTE value) override;

    HRESULT IncrementFailureCount() override;
    HRESULT GetFailureCount(DWORD* count) override;

    HRESULT SetGuid(REFGUID guid) override;

private:
    // Freed only by the last Release.
    ~CQVInteropMessage();

    LPBYTE MakeImage(DWORD payloadSize);
    // The header exists: an image whose size field covers header and trailer.
    bool HasHeader() const;
    HRESULT WriteString(const QVIM_FIELD& field, LPCWSTR text);
    HRESULT WriteDword(DWORD offset, DWORD value);

    LPBYTE m_image = nullptr;
    std::atomic<LONG> m_references{1};
    std::atomic<DWORD> m_failureCount{0};
};
