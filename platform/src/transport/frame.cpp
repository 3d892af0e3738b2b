/*
 * Builds length-prefixed frames, cuts a byte stream back into frames and takes their fields apart.
 * A builder keeps four bytes free at the front, appends the kind and the fields, and fills in the
 * length at Finish. A reader gives out a frame without its length, and a parser then consumes that
 * from the front. Nothing on the wire names a field, so the Get calls must follow the order of the
 * Put calls.
 */
#include "transport/frame.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "com/scalar_types.h"
#include "transport/socket_io.h"
#include "win/com_remote.h"

namespace qv::transport {

using qv::com::detail::ScalarSize;

namespace {

// A null BSTR travels as this length.
constexpr DWORD kNullText = 0xFFFFFFFFu;

// The length in front of every frame.
constexpr std::size_t kPrefix = 4;

// The casts come before the shifts because a byte of 0x80 or more, shifted by 24 as a signed int,
// would not fit.
DWORD LittleEndian(const BYTE bytes[4]) {
    return static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) | (static_cast<DWORD>(bytes[2]) << 16) |
           (static_cast<DWORD>(bytes[3]) << 24);
}

}  // namespace

FrameBuilder::FrameBuilder(FrameKind kind) {
    // Room for the fields of any kind, so they never move the frame.
    m_bytes.reserve(kFrameFieldRoom);
    Reset(kind);
}

void FrameBuilder::Reset(FrameKind kind) {
    DropLargeRoom();
    // Cuts the buffer back to the place of the length; what stands there has no meaning until
    // Finish overwrites it.
    m_bytes.resize(sizeof(DWORD));
    PutByte(static_cast<BYTE>(kind));
}

void FrameBuilder::DropLargeRoom() {
    if (m_bytes.capacity() <= kFrameReadStep) return;
    // Clearing or resizing a vector keeps its capacity, so the buffer is swapped away instead. The
    // frame in it goes too, so Reset must run before the next Put.
    std::vector<BYTE>().swap(m_bytes);
    m_bytes.reserve(kFrameFieldRoom);
}

void FrameBuilder::PutBytes(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const BYTE*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

void FrameBuilder::PutByte(BYTE value) { m_bytes.push_back(value); }

void FrameBuilder::PutDword(DWORD value) {
    const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                           static_cast<BYTE>(value >> 24)};
    PutBytes(bytes, sizeof(bytes));
}

void FrameBuilder::PutGuid(const GUID& guid) { PutBytes(&guid, sizeof(guid)); }

// Counts what the frame already holds, so its values share one limit: after a 16 MiB value, one of
// 2,000 bytes is refused although it would fit alone. The twelve bytes held back are an array's
// type, lower bound and count.
bool FrameBuilder::Fits(std::size_t bytes) const {
    return bytes <= kLargestValue && m_bytes.size() - sizeof(DWORD) + bytes <= kLargestFrame - 3 * sizeof(DWORD);
}

HRESULT FrameBuilder::PutVariant(const VARIANT& value) {
    const VARTYPE type = value.vt;
    if (type == VT_EMPTY || type == VT_NULL) {
        PutDword(type);
        return S_OK;
    }
    if (type == VT_BSTR) {
        if (value.bstrVal == nullptr) {
            PutDword(type);
            PutDword(kNullText);
        } else {
            const UINT bytes = SysStringByteLen(value.bstrVal);
            // Checked before the first Put, so a refused value leaves the frame as it was.
            if (!Fits(bytes)) return E_OUTOFMEMORY;
            m_bytes.reserve(m_bytes.size() + kFrameFieldRoom + bytes);
            PutDword(type);
            PutDword(bytes);
            PutBytes(value.bstrVal, bytes);
        }
        return S_OK;
    }
    if (type & VT_ARRAY) {
        const VARTYPE element = type & VT_TYPEMASK;
        SAFEARRAY* array = value.parray;
        // The parser works out the byte count from the element type alone, so an array with
        // another cbElements would be misread there.
        if ((type & VT_BYREF) || ScalarSize(element) == 0 || array == nullptr || array->cDims != 1 ||
            array->cbElements != ScalarSize(element)) {
            return DISP_E_BADVARTYPE;
        }
        const std::size_t bytes = static_cast<std::size_t>(array->rgsabound[0].cElements) * array->cbElements;
        if (!Fits(bytes)) return E_OUTOFMEMORY;
        m_bytes.reserve(m_bytes.size() + kFrameFieldRoom + bytes);
        PutDword(type);
        PutDword(static_cast<DWORD>(array->rgsabound[0].lLbound));
        PutDword(array->rgsabound[0].cElements);
        PutBytes(array->pvData, bytes);
        return S_OK;
    }
    const UINT size = ScalarSize(type);
    if (size == 0) return DISP_E_BADVARTYPE;
    PutDword(type);
    PutBytes(&value.llVal, size);
    return S_OK;
}

// The length leaves itself out: a kind byte and two DWORDs give 9, in a buffer of 13 bytes. The
// result refers to the builder's own buffer, which the next Put or Reset changes.
const std::vector<BYTE>& FrameBuilder::Finish() {
    const DWORD length = static_cast<DWORD>(m_bytes.size() - sizeof(DWORD));
    const BYTE bytes[4] = {static_cast<BYTE>(length), static_cast<BYTE>(length >> 8),
                           static_cast<BYTE>(length >> 16), static_cast<BYTE>(length >> 24)};
    std::memcpy(m_bytes.data(), bytes, sizeof(bytes));
    return m_bytes;
}

bool FrameParser::GetBytes(void* data, std::size_t size) {
    // Tested before anything moves, so a failed Get consumes nothing and m_left cannot wrap below
    // zero.
    if (size > m_left) return false;
    if (size != 0) std::memcpy(data, m_data, size);
    m_data += size;
    m_left -= size;
    return true;
}

bool FrameParser::GetByte(BYTE& value) { return GetBytes(&value, 1); }

bool FrameParser::GetDword(DWORD& value) {
    BYTE bytes[4];
    if (!GetBytes(bytes, sizeof(bytes))) return false;
    value = LittleEndian(bytes);
    return true;
}

bool FrameParser::GetGuid(GUID& guid) { return GetBytes(&guid, sizeof(guid)); }

// Sets vt only once the payload is in hand, so a failure leaves VT_EMPTY and nothing for the
// caller to free.
bool FrameParser::GetVariant(VARIANT& value) {
    VariantInit(&value);
    DWORD type = 0;
    // A larger number would lose its upper half in the cast to VARTYPE and could pass for a valid
    // type.
    if (!GetDword(type) || type > 0xFFFF) return false;
    if (type == VT_EMPTY || type == VT_NULL) {
        value.vt = static_cast<VARTYPE>(type);
        return true;
    }
    if (type == VT_BSTR) {
        DWORD bytes = 0;
        if (!GetDword(bytes)) return false;
        if (bytes == kNullText) {
            value.vt = VT_BSTR;
            return true;
        }
        if (bytes > m_left) return false;
        value.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(m_data), bytes);
        if (value.bstrVal == nullptr) return false;
        value.vt = VT_BSTR;
        m_data += bytes;
        m_left -= bytes;
        return true;
    }
    if (type & VT_ARRAY) {
        const VARTYPE element = static_cast<VARTYPE>(type & VT_TYPEMASK);
        const UINT size = ScalarSize(element);
        DWORD lowerBound = 0;
        DWORD count = 0;
        if ((type & ~(VT_ARRAY | VT_TYPEMASK)) != 0 || size == 0 || !GetDword(lowerBound) || !GetDword(count)) {
            return false;
        }
        // In 32 bits, 0x40000000 elements of 4 bytes would come to 0 and pass the next check. The
        // array is created only after that check, so a false count allocates nothing.
        const unsigned long long bytes = static_cast<unsigned long long>(count) * size;
        if (bytes > m_left) return false;
        SAFEARRAY* array = SafeArrayCreateVector(element, static_cast<LONG>(lowerBound), count);
        if (array == nullptr) return false;
        if (bytes != 0) std::memcpy(array->pvData, m_data, static_cast<std::size_t>(bytes));
        m_data += bytes;
        m_left -= static_cast<std::size_t>(bytes);
        value.vt = static_cast<VARTYPE>(type);
        value.parray = array;
        return true;
    }
    const UINT size = ScalarSize(static_cast<VARTYPE>(type));
    if (size == 0 || !GetBytes(&value.llVal, size)) return false;
    value.vt = static_cast<VARTYPE>(type);
    return true;
}

// Makes one read, which may bring less than `wanted`, so callers loop. Unread bytes move to the
// front first, which invalidates pointers handed out by Next.
bool FrameReader::Fill(std::size_t wanted, IoClock::time_point deadline) {
    if (m_start == m_end) {
        m_start = m_end = 0;
        // A buffer kept from a large frame goes once it is drained.
        if (m_buffer.size() > 2 * kFrameReadStep) std::vector<BYTE>().swap(m_buffer);
    } else if (m_start > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_start, Buffered());
        m_end -= m_start;
        m_start = 0;
    }
    // With 10 bytes wanted this gives 65,536 when reading ahead and 10 otherwise; with 1,000,000
    // wanted it gives 65,536 either way.
    const std::size_t room = std::min(m_readAhead ? std::max(wanted, kFrameReadStep) : wanted, kFrameReadStep);
    if (m_buffer.size() < m_end + room) m_buffer.resize(m_end + room);
    std::size_t got = 0;
    if (ReadSome(m_fd, m_buffer.data() + m_end, room, deadline, got) != IoStatus::Done) return false;
    m_end += got;
    return true;
}

bool FrameReader::Next(const BYTE*& data, std::size_t& size) {
    data = nullptr;
    size = 0;
    if (Buffered() == 0 && !Fill(kPrefix, IoClock::time_point::max())) return false;
    // The rest of a begun frame is bounded from its first byte; the clock is
    // read only when the rest has not arrived with it, as it mostly has.
    IoClock::time_point deadline{};
    // The deadline is fixed at first need and then reused, so bytes that trickle in do not extend
    // it.
    const auto restBy = [&deadline] {
        if (deadline == IoClock::time_point{}) {
            deadline = IoClock::now() + std::chrono::milliseconds(qv::com::GetTransportLimits().frameMs);
        }
        return deadline;
    };
    while (Buffered() < kPrefix) {
        if (!Fill(kPrefix - Buffered(), restBy())) return false;
    }
    const DWORD length = LittleEndian(m_buffer.data() + m_start);
    // A frame has at least its kind byte, so zero is malformed. The test precedes the loop that
    // would buffer that many bytes.
    if (length == 0 || length > kLargestFrame) return false;
    while (Buffered() < kPrefix + length) {
        if (!Fill(kPrefix + length - Buffered(), restBy())) return false;
    }
    // Taken after the last Fill, which may move or reallocate the buffer. Advancing m_start only
    // marks the bytes as handed out; they stay in place until the next Fill.
    data = m_buffer.data() + m_start + kPrefix;
    size = length;
    m_start += kPrefix + length;
    return true;
}

bool FrameReader::Next(std::vector<BYTE>& frame) {
    frame.clear();
    const BYTE* data = nullptr;
    std::size_t size = 0;
    if (!Next(data, size)) return false;
    // A buffer kept from a large frame goes once a small one follows.
    if (frame.capacity() > 2 * kFrameReadStep && size <= kFrameReadStep) frame.shrink_to_fit();
    frame.assign(data, data + size);
    return true;
}

// With 19 bytes buffered and a first length of 9, the frame is whole; once Next has taken its 13
// bytes, the 6 left hold a prefix and too little after it.
bool FrameReader::HasWholeFrame() const {
    if (Buffered() < kPrefix) return false;
    return Buffered() - kPrefix >= LittleEndian(m_buffer.data() + m_start);
}

bool ReadFrame(int fd, std::vector<BYTE>& frame) {
    // Bytes read past the frame would be lost with this local reader, so it does not read ahead.
    FrameReader reader(fd, false);
    return reader.Next(frame);
}

}  // namespace qv::transport
