/*
 * Converts GUIDs to and from their braced text form and creates random ones. Writing and parsing
 * both move a pointer through the text field by field, using helpers that take the pointer by
 * reference. New GUIDs take their bytes from the kernel and then have the version and variant bits
 * set.
 */
#include "win/guid.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// 32 hex digits, 4 hyphens and 2 braces.
constexpr int kGuidTextLength = 38;  // without the terminator

// Field widths in hex digits, in text order; Data4 is written byte by byte.
void PutHex(char16_t*& out, std::uint64_t value, int digits) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) *out++ = kHex[(value >> (4 * i)) & 0xF];
}

// Needs exactly the given number of digits, in either case. The terminator is no hex digit, so
// short text fails there and is not read past its end.
bool ReadHex(const char16_t*& in, int digits, std::uint64_t& value) {
    value = 0;
    for (int i = 0; i < digits; ++i, ++in) {
        const char16_t u = *in;
        int d;
        if (u >= u'0' && u <= u'9') d = u - u'0';
        else if (u >= u'a' && u <= u'f') d = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F') d = u - u'A' + 10;
        else return false;
        value = (value << 4) | static_cast<std::uint64_t>(d);
    }
    return true;
}

bool Expect(const char16_t*& in, char16_t unit) {
    if (*in != unit) return false;
    ++in;
    return true;
}

// Fails at the first unit that does not fit and may by then have filled some fields, so the caller
// passes a temporary.
bool ParseGuid(const char16_t* in, GUID& guid) {
    std::uint64_t v;
    if (!Expect(in, u'{') || !ReadHex(in, 8, v)) return false;
    guid.Data1 = static_cast<DWORD>(v);
    if (!Expect(in, u'-') || !ReadHex(in, 4, v)) return false;
    guid.Data2 = static_cast<WORD>(v);
    if (!Expect(in, u'-') || !ReadHex(in, 4, v)) return false;
    guid.Data3 = static_cast<WORD>(v);
    if (!Expect(in, u'-')) return false;
    for (int i = 0; i < 8; ++i) {
        // The fourth hyphen stands after the second byte of Data4.
        if (i == 2 && !Expect(in, u'-')) return false;
        if (!ReadHex(in, 2, v)) return false;
        guid.Data4[i] = static_cast<BYTE>(v);
    }
    // Text after the closing brace is refused too.
    return Expect(in, u'}') && *in == 0;
}

// Once guid is known to be valid it is set to GUID_NULL, so any later failure leaves that value
// and not half a result.
HRESULT FromString(LPCOLESTR text, GUID* guid) {
    if (!guid) return E_INVALIDARG;
    *guid = GUID_NULL;
    if (!text) return E_INVALIDARG;
    GUID parsed;
    if (!ParseGuid(text, parsed)) return CO_E_CLASSSTRING;
    *guid = parsed;
    return S_OK;
}

// Fills the buffer completely or returns false. A short or interrupted getrandom call is
// continued; after any other error, /dev/urandom supplies the bytes still missing, starting at
// done.
bool RandomBytes(void* buffer, std::size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = getrandom(out + done, size - done, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    if (done == size) return true;
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    while (done < size) {
        const ssize_t n = read(fd, out + done, size - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (n == 0 || errno != EINTR) break;
    }
    close(fd);
    return done == size;
}

}  // namespace

// Needs room for 39 units and returns 39, terminator included. A smaller buffer is left untouched
// and gives 0.
int StringFromGUID2(REFGUID guid, LPOLESTR text, int cchMax) {
    if (!text || cchMax < kGuidTextLength + 1) return 0;
    char16_t* out = text;
    *out++ = u'{';
    PutHex(out, guid.Data1, 8);
    *out++ = u'-';
    PutHex(out, guid.Data2, 4);
    *out++ = u'-';
    PutHex(out, guid.Data3, 4);
    *out++ = u'-';
    for (int i = 0; i < 8; ++i) {
        if (i == 2) *out++ = u'-';
        PutHex(out, guid.Data4[i], 2);
    }
    *out++ = u'}';
    *out = 0;
    return kGuidTextLength + 1;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) { return FromString(text, clsid); }

HRESULT IIDFromString(LPCOLESTR text, LPIID iid) { return FromString(text, iid); }

RPC_STATUS UuidCreate(UUID* uuid) {
    if (!uuid) return RPC_S_INVALID_ARG;
    // Filled before uuid is touched, so the caller's value survives a failure.
    unsigned char bytes[sizeof(UUID)];
    if (!RandomBytes(bytes, sizeof bytes)) return RPC_S_INTERNAL_ERROR;
    std::memcpy(uuid, bytes, sizeof bytes);
    // Replaces the top four bits: 0xABCD becomes 0x4BCD, so the third group of the text starts
    // with 4.
    uuid->Data3 = static_cast<WORD>((uuid->Data3 & 0x0FFF) | 0x4000);            // version 4
    // Sets the top two bits to 10: 0xFF becomes 0xBF, and the fourth group starts with 8, 9, A or
    // B.
    uuid->Data4[0] = static_cast<BYTE>((uuid->Data4[0] & 0x3F) | 0x80);          // RFC 4122 variant
    return RPC_S_OK;
}
