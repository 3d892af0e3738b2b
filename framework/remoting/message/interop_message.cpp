/*
 * Builds and edits the single image behind each message. The Create overloads adopt a received
 * image, build one around a payload or clone another message; the last two go through MakeImage,
 * which adds the overhead and writes the size and tag. From then on the stored size field decides
 * what GetSize and GetPayloadSize report and whether the setters write. An image, once set, stays
 * until the last Release frees it, so pointers into it last as long as a reference is held.
 */
#include "remoting/message/interop_message.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "remoting/message/image_bytes.h"
#include "remoting/message/interop_message_layout.h"
#include "remoting/remoting_log.h"

using namespace qv::remoting;
using namespace qv::remoting::detail;

namespace {
// The categories of every message log line.
constexpr DWORD kMessageCategories = QV_LOGCAT_MESSG | QV_LOGCAT_TRACK | QV_LOGCAT_COMMU;
}  // namespace

CQVInteropMessage* CQVInteropMessage::Create(LPBYTE image) {
    TraceScope trace(kMessageCategories, "CQVInteropMessage::Create");
    if (!image) return nullptr;
    CQVInteropMessage* message = new (std::nothrow) CQVInteropMessage();
    if (!message) return nullptr;
    message->m_image = image;
    return message;
}

CQVInteropMessage* CQVInteropMessage::Create(DWORD payloadSize, LPCVOID payload) {
    TraceScope trace(kMessageCategories, "CQVInteropMessage::Create");
    CQVInteropMessage* message = new (std::nothrow) CQVInteropMessage();
    if (!message) return nullptr;
    if (!message->CreateInternalMessage(payloadSize, payload)) {
        // Drops the constructor's single reference, which deletes the message.
        message->Release();
        return nullptr;
    }
    return message;
}

CQVInteropMessage* CQVInteropMessage::Create(IQVInteropMessage* source) {
    TraceScope trace(kMessageCategories, "CQVInteropMessage::Create");
    if (!source) return nullptr;
    // A source with payload size 0 also yields null, because MakeImage refuses it. Otherwise the
    // sizes agree: a total of 1357 gives payload 10 and a new image of 1357 bytes, so the size
    // field copied with the header still fits.
    CQVInteropMessage* copy = Create(source->GetPayloadSize(), source->GetPayload());
    if (!copy) return nullptr;
    // The count lives in the object, so the header copy cannot carry it.
    DWORD failures = 0;
    source->GetFailureCount(&failures);
    copy->m_failureCount.store(failures);
    // The header only: the payload is already equal, and the copy keeps its own
    // zero trailer even when a received image behind a tiny payload had none.
    std::memcpy(copy->m_image, source->GetInternalMessage(), QVIM_HEADER_SIZE);
    return copy;
}

LPBYTE CQVInteropMessage::AllocateImage(DWORD bytes) {
    // calloc may return a non-null pointer for 0 bytes, hence the explicit null. Memory from here
    // must go back through FreeImage, whose free matches calloc.
    return bytes ? static_cast<LPBYTE>(std::calloc(bytes, 1)) : nullptr;
}

void CQVInteropMessage::FreeImage(LPBYTE image) { std::free(image); }

CQVInteropMessage::CQVInteropMessage() {
    Log(QV_LOG_DEBUG, kMessageCategories, "CQVInteropMessage::CQVInteropMessage", u"Message %p created.",
        static_cast<const void*>(this));
}

CQVInteropMessage::~CQVInteropMessage() {
    FreeImage(m_image);
    Log(QV_LOG_DEBUG, kMessageCategories, "CQVInteropMessage::~CQVInteropMessage", u"Message %p destroyed.",
        static_cast<const void*>(this));
}

HRESULT CQVInteropMessage::QueryInterface(REFIID riid, void** object) {
    TraceScope trace(kMessageCategories, "CQVInteropMessage::QueryInterface");
    if (object) *object = nullptr;
    return E_FAIL;
}

ULONG CQVInteropMessage::AddRef() { return static_cast<ULONG>(++m_references); }

ULONG CQVInteropMessage::Release() {
    // Kept in a local because the members are gone after the delete; the atomic decrement lets
    // only one thread see 0.
    const LONG remaining = --m_references;
    if (remaining == 0) delete this;
    return static_cast<ULONG>(remaining);
}

LPBYTE CQVInteropMessage::MakeImage(DWORD payloadSize) {
    // Refusing a second image keeps pointers already handed out valid. The upper limit stops the
    // sum from wrapping: the largest payload gives exactly 0xFFFFFFFF.
    if (m_image || payloadSize == 0 || payloadSize > QVIM_LARGEST_PAYLOAD) return nullptr;
    const DWORD total = payloadSize + QVIM_OVERHEAD;
    // The zeroed memory supplies the trailer and the empty header fields. Payload 10 takes bytes
    // 1344 to 1353, the trailer 1354 to 1356.
    LPBYTE image = AllocateImage(total);
    if (!image) return nullptr;
    WriteImageDword(image, QVIM_OFFSET_TOTAL_SIZE, total);
    WriteImageDword(image, QVIM_OFFSET_HEADER_TAG, QVIM_HEADER_TAG);
    m_image = image;
    return image;
}

LPBYTE CQVInteropMessage::CreateInternalMessage(DWORD payloadSize, LPCVOID payload) {
    TraceScope trace(kMessageCategories, "CQVInteropMessage::CreateInternalMessage");
    // Tested before MakeImage, so a null payload leaves the message without an image and a later
    // call can still succeed.
    if (!payload) return nullptr;
    LPBYTE image = MakeImage(payloadSize);
    if (image) std::memcpy(image + QVIM_OFFSET_PAYLOAD, payload, payloadSize);
    return image;
}

// The payload stays zeroed for the caller to fill in place.
LPBYTE CQVInteropMessage::CreateInternalMessage(DWORD payloadSize) {
    TraceScope trace(kMessageCategories, "CQVInteropMessage::CreateInternalMessage");
    return MakeImage(payloadSize);
}

LPBYTE CQVInteropMessage::GetInternalMessage() { return m_image; }

DWORD CQVInteropMessage::GetSize() { return m_image ? ReadImageDword(m_image, QVIM_OFFSET_TOTAL_SIZE) : 0; }

LPBYTE CQVInteropMessage::GetPayload() { return m_image ? m_image + QVIM_OFFSET_PAYLOAD : nullptr; }

DWORD CQVInteropMessage::GetPayloadSize() {
    const DWORD total = GetSize();
    // A total of 1357 gives 10; a total of 1000 gives 0 instead of wrapping to 4294966949.
    return total > QVIM_OVERHEAD ? total - QVIM_OVERHEAD : 0;
}

bool CQVInteropMessage::HasHeader() const {
    // A smaller size field means the allocation may end before the fields the setters write.
    // Exactly 1347 passes, although GetPayloadSize is then 0.
    return m_image && ReadImageDword(m_image, QVIM_OFFSET_TOTAL_SIZE) >= QVIM_OVERHEAD;
}

HRESULT CQVInteropMessage::WriteString(const QVIM_FIELD& field, LPCWSTR text) {
    if (HasHeader()) WriteImageString(m_image, field, text);
    return S_OK;
}

HRESULT CQVInteropMessage::WriteDword(DWORD offset, DWORD value) {
    if (HasHeader()) WriteImageDword(m_image, offset, value);
    return S_OK;
}

HRESULT CQVInteropMessage::SetOriginConduit(LPCWSTR text) { return WriteString(QVIM_FIELD_ORIGIN_CONDUIT, text); }
HRESULT CQVInteropMessage::SetOriginContract(LPCWSTR text) { return WriteString(QVIM_FIELD_ORIGIN_CONTRACT, text); }
HRESULT CQVInteropMessage::SetContract(LPCWSTR text) { return WriteString(QVIM_FIELD_CONTRACT, text); }
HRESULT CQVInteropMessage::SetOriginObject(LPCWSTR text) { return WriteString(QVIM_FIELD_ORIGIN_OBJECT, text); }
HRESULT CQVInteropMessage::SetConduit(LPCWSTR text) { return WriteString(QVIM_FIELD_CONDUIT, text); }
HRESULT CQVInteropMessage::SetObject(LPCWSTR text) { return WriteString(QVIM_FIELD_OBJECT, text); }
HRESULT CQVInteropMessage::SetFunctionName(LPCWSTR text) { return WriteString(QVIM_FIELD_FUNCTION_NAME, text); }
HRESULT CQVInteropMessage::SetAuxString2(LPCWSTR text) { return WriteString(QVIM_FIELD_AUX_STRING2, text); }
HRESULT CQVInteropMessage::SetAuxString1(LPCWSTR text) { return WriteString(QVIM_FIELD_AUX_STRING1, text); }
HRESULT CQVInteropMessage::SetNumber2(DWORD value) { return WriteDword(QVIM_OFFSET_NUMBER2, value); }
HRESULT CQVInteropMessage::SetNumber1(DWORD value) { return WriteDword(QVIM_OFFSET_NUMBER1, value); }
// The byte is widened to fill its four-byte slot: 1 is stored as 01 00 00 00.
HRESULT CQVInteropMessage::SetFlag1(BYTE value) { return WriteDword(QVIM_OFFSET_FLAG1, value); }
HRESULT CQVInteropMessage::SetFlag2(BYTE value) { return WriteDword(QVIM_OFFSET_FLAG2, value); }

HRESULT CQVInteropMessage::IncrementFailureCount() {
    TraceScope trace(kMessageCategories, "CQVInteropMessage::IncrementFailureCount");
    ++m_failureCount;
    return S_OK;
}

HRESULT CQVInteropMessage::GetFailureCount(DWORD* count) {
    TraceScope trace(kMessageCategories, "CQVInteropMessage::GetFailureCount");
    if (count) *count = m_failureCount.load();
    return S_OK;
}

HRESULT CQVInteropMessage::SetGuid(REFGUID guid) {
    if (!HasHeader()) return S_OK;
    // The platform's GUID layout: Data1, Data2, Data3 little-endian, then the 8 bytes.
    BYTE* at = m_image + QVIM_OFFSET_GUID;
    // Written byte by byte, so the host's byte order does not matter: Data2 0x544B becomes 4B 54.
    // The 16 bytes end at 1343, just before the payload.
    WriteImageDword(at, 0, guid.Data1);
    at[4] = static_cast<BYTE>(guid.Data2);
    at[5] = static_cast<BYTE>(guid.Data2 >> 8);
    at[6] = static_cast<BYTE>(guid.Data3);
    at[7] = static_cast<BYTE>(guid.Data3 >> 8);
    std::memcpy(at + 8, guid.Data4, 8);
    return S_OK;
}
