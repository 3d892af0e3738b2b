// The frames of an object connection. Every frame is a 32-bit length (of
// what follows), one kind byte and the kind's fields, little-endian:
//
//   kind             fields                                   direction
//   Created          status                                   server -> client, once, first
//   Call             call id, IID, slot, has-in, [value]      client -> server
//   QueryInterface   call id, IID                             client -> server
//   FindPoint        call id, IID                             client -> server
//   Advise           call id, cookie, IID                     client -> server
//   Unadvise         call id, cookie                          client -> server
//   Reply            call id, status, has-out, [value]        server -> client
//   Event            cookie, dispatch id, count, values       server -> client
//
// Cookies are the client's; values are VARIANTs in the wire form below.
// A frame is outside input on both ends: every read is bounded.
#pragma once

#include <cstddef>
#include <vector>

#include "win/oleauto.h"
#include "win/types.h"

namespace qv::transport {

enum class FrameKind : BYTE {
    Created = 1,
    Call = 2,
    QueryInterface = 3,
    FindPoint = 4,
    Advise = 5,
    Unadvise = 6,
    Reply = 7,
    Event = 8,
};

// Frames larger than this are refused (and end the connection).
inline constexpr DWORD kLargestFrame = 256u * 1024u * 1024u;
// Events carry at most this many values.
inline constexpr DWORD kLargestEventArgumentCount = 32;

class FrameBuilder {
public:
    explicit FrameBuilder(FrameKind kind);
    void PutByte(BYTE value);
    void PutDword(DWORD value);
    void PutGuid(const GUID& guid);
    // DISP_E_BADVARTYPE for a value that cannot cross (nothing is added then).
    HRESULT PutVariant(const VARIANT& value);
    // The frame with its length filled in.
    const std::vector<BYTE>& Finish();

private:
    void PutBytes(const void* data, std::size_t size);
    std::vector<BYTE> m_bytes;
};

class FrameParser {
public:
    FrameParser(const BYTE* data, std::size_t size) : m_data(data), m_left(size) {}
    bool GetByte(BYTE& value);
    bool GetDword(DWORD& value);
    bool GetGuid(GUID& guid);
    // Fills `value` (cleared by the caller); false for a malformed value,
    // leaving `value` empty.
    bool GetVariant(VARIANT& value);
    bool AtEnd() const { return m_left == 0; }

private:
    bool GetBytes(void* data, std::size_t size);
    const BYTE* m_data;
    std::size_t m_left;
};

// One whole frame (kind byte and fields, without the length) into `frame`;
// false at end of stream, on failure or for a length out of bounds.
bool ReadFrame(int fd, std::vector<BYTE>& frame);

}  // namespace qv::transport
