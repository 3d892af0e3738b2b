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

#include "transport/socket_io.h"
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

// The largest value a frame carries. What crosses is one message image at a
// time (a 1,347-byte header and trailer around a payload of JSON text); the
// largest the system makes (a repository package, a list of alerts) are tens
// of KiB, so 16 MiB leaves them a hundredfold room while a reader that grows
// its buffer only as bytes arrive never holds more than this per connection.
inline constexpr DWORD kLargestValue = 16u * 1024u * 1024u;
// The fields around the values of any kind fit in this much.
inline constexpr DWORD kFrameFieldRoom = 1024;
// Frames larger than this are refused (and end the connection): a value
// above kLargestValue is refused by the builder before it is sent.
inline constexpr DWORD kLargestFrame = kLargestValue + kFrameFieldRoom;
// A frame's buffer grows by at most this much per read, so an announced
// length commits no memory before its bytes arrive.
inline constexpr std::size_t kFrameReadStep = 64u * 1024u;
// Events carry at most this many values.
inline constexpr DWORD kLargestEventArgumentCount = 32;

class FrameBuilder {
public:
    explicit FrameBuilder(FrameKind kind);
    // Starts a new frame in the same buffer, so a builder kept by a
    // connection makes its frames without an allocation each.
    void Reset(FrameKind kind);
    // Lets go of a buffer grown past kFrameReadStep for a large value: a
    // builder kept for the next frame would hold it while the connection idles.
    void DropLargeRoom();
    // The bytes the buffer has room for.
    std::size_t Room() const { return m_bytes.capacity(); }
    void PutByte(BYTE value);
    void PutDword(DWORD value);
    void PutGuid(const GUID& guid);
    // DISP_E_BADVARTYPE for a value that cannot cross, E_OUTOFMEMORY for one
    // that would take the frame past kLargestFrame (nothing is added then).
    HRESULT PutVariant(const VARIANT& value);
    // The frame with its length filled in.
    const std::vector<BYTE>& Finish();

private:
    void PutBytes(const void* data, std::size_t size);
    // Whether a value of `bytes` bytes (and its three fields) still fits.
    bool Fits(std::size_t bytes) const;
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

// Reads the frames of one stream. Reading ahead, it takes whatever the socket
// holds in one read, so frames that arrive together cost one system call;
// otherwise it reads no byte past the frame, for a stream that changes hands
// after it. Either way its buffer grows by at most kFrameReadStep per read.
class FrameReader {
public:
    FrameReader(int fd, bool readAhead) : m_fd(fd), m_readAhead(readAhead) {}

    // One whole frame (kind byte and fields, without the length) into
    // `frame`; false at end of stream, on failure, for a length out of
    // bounds, or when the rest of a begun frame does not arrive within
    // TransportLimits::frameMs. The wait for a frame's first byte has no
    // bound: a connection may idle.
    bool Next(std::vector<BYTE>& frame);
    // The same without a copy: `data` and `size` show the frame inside the
    // reader's buffer, valid until the next call.
    bool Next(const BYTE*& data, std::size_t& size);
    // Whether a whole frame has been read ahead, so that Next will not wait.
    bool HasWholeFrame() const;
    // Whether part of a frame has been read ahead: Next waits for its rest
    // within frameMs, while a wait for the socket outside Next has no
    // reason to end if the rest never comes.
    bool HasBegunFrame() const { return Buffered() > 0; }

private:
    std::size_t Buffered() const { return m_end - m_start; }
    // Reads at least one more byte: up to `wanted`, more when reading ahead.
    bool Fill(std::size_t wanted, IoClock::time_point deadline);

    const int m_fd;
    const bool m_readAhead;
    std::vector<BYTE> m_buffer;  // bytes [m_start, m_end) are read and not yet handed out
    std::size_t m_start = 0;
    std::size_t m_end = 0;
};

// One frame as FrameReader::Next gives it, reading no byte past it.
bool ReadFrame(int fd, std::vector<BYTE>& frame);

}  // namespace qv::transport
