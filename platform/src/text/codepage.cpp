/*
 * Converts between Windows code pages and UTF-16 through iconv. ResolveCodePage comes first: it
 * turns a number into a CodePage whose kind tells the caller which route to take. Single-byte
 * pages are read once into a table that is then kept, while multi-byte text opens a converter for
 * each call. The iconv probe results and the tables are shared by all threads, each behind its own
 * mutex. The 8-bit rule and UTF-8 are only recognised here, not converted.
 */
#include "codepage.h"

#include <iconv.h>

#include <map>
#include <memory>
#include <mutex>

namespace qv::detail {
namespace {

// One row of the table below: a Windows number and the iconv name that serves it. Two numbers may
// share a name, as 20932 and 51932 do with EUC-JP.
struct KnownPage {
    UINT number;
    CodePageKind kind;
    const char* iconvName;
    bool takesFlags;
};

// Windows code pages and glibc's names for them. Left out: the stateful pages
// (50220-50222 ISO-2022-JP, 52936 HZ, 65000 UTF-7), which iconv cannot
// convert piece by piece.
constexpr KnownPage kPages[] = {
    {37, CodePageKind::SingleByte, "IBM037", true},
    {437, CodePageKind::SingleByte, "IBM437", true},
    {500, CodePageKind::SingleByte, "IBM500", true},
    {737, CodePageKind::SingleByte, "CP737", true},
    {775, CodePageKind::SingleByte, "IBM775", true},
    {850, CodePageKind::SingleByte, "IBM850", true},
    {852, CodePageKind::SingleByte, "IBM852", true},
    {855, CodePageKind::SingleByte, "IBM855", true},
    {857, CodePageKind::SingleByte, "IBM857", true},
    {858, CodePageKind::SingleByte, "IBM858", true},
    {860, CodePageKind::SingleByte, "IBM860", true},
    {861, CodePageKind::SingleByte, "IBM861", true},
    {862, CodePageKind::SingleByte, "IBM862", true},
    {863, CodePageKind::SingleByte, "IBM863", true},
    {864, CodePageKind::SingleByte, "IBM864", true},
    {865, CodePageKind::SingleByte, "IBM865", true},
    {866, CodePageKind::SingleByte, "IBM866", true},
    {869, CodePageKind::SingleByte, "IBM869", true},
    {874, CodePageKind::SingleByte, "CP874", true},
    {875, CodePageKind::SingleByte, "IBM875", true},
    {932, CodePageKind::MultiByte, "CP932", true},
    {936, CodePageKind::MultiByte, "CP936", true},
    {949, CodePageKind::MultiByte, "CP949", true},
    {950, CodePageKind::MultiByte, "CP950", true},
    {1026, CodePageKind::SingleByte, "IBM1026", true},
    {1047, CodePageKind::SingleByte, "IBM1047", true},
    {1140, CodePageKind::SingleByte, "IBM1140", true},
    {1141, CodePageKind::SingleByte, "IBM1141", true},
    {1142, CodePageKind::SingleByte, "IBM1142", true},
    {1143, CodePageKind::SingleByte, "IBM1143", true},
    {1144, CodePageKind::SingleByte, "IBM1144", true},
    {1145, CodePageKind::SingleByte, "IBM1145", true},
    {1146, CodePageKind::SingleByte, "IBM1146", true},
    {1147, CodePageKind::SingleByte, "IBM1147", true},
    {1148, CodePageKind::SingleByte, "IBM1148", true},
    {1149, CodePageKind::SingleByte, "IBM1149", true},
    {1250, CodePageKind::SingleByte, "CP1250", true},
    {1251, CodePageKind::SingleByte, "CP1251", true},
    {1252, CodePageKind::SingleByte, "CP1252", true},
    {1253, CodePageKind::SingleByte, "CP1253", true},
    {1254, CodePageKind::SingleByte, "CP1254", true},
    {1255, CodePageKind::SingleByte, "CP1255", true},
    {1256, CodePageKind::SingleByte, "CP1256", true},
    {1257, CodePageKind::SingleByte, "CP1257", true},
    {1258, CodePageKind::SingleByte, "CP1258", true},
    {1361, CodePageKind::MultiByte, "JOHAB", true},
    {10000, CodePageKind::SingleByte, "MACINTOSH", true},
    {10007, CodePageKind::SingleByte, "MAC-CYRILLIC", true},
    {10029, CodePageKind::SingleByte, "MAC-CENTRALEUROPE", true},
    {20127, CodePageKind::SingleByte, "ANSI_X3.4-1968", true},
    {20866, CodePageKind::SingleByte, "KOI8-R", true},
    {20932, CodePageKind::MultiByte, "EUC-JP", true},
    {21866, CodePageKind::SingleByte, "KOI8-U", true},
    {28591, CodePageKind::SingleByte, "ISO-8859-1", true},
    {28592, CodePageKind::SingleByte, "ISO-8859-2", true},
    {28593, CodePageKind::SingleByte, "ISO-8859-3", true},
    {28594, CodePageKind::SingleByte, "ISO-8859-4", true},
    {28595, CodePageKind::SingleByte, "ISO-8859-5", true},
    {28596, CodePageKind::SingleByte, "ISO-8859-6", true},
    {28597, CodePageKind::SingleByte, "ISO-8859-7", true},
    {28598, CodePageKind::SingleByte, "ISO-8859-8", true},
    {28599, CodePageKind::SingleByte, "ISO-8859-9", true},
    {28603, CodePageKind::SingleByte, "ISO-8859-13", true},
    {28605, CodePageKind::SingleByte, "ISO-8859-15", true},
    {51932, CodePageKind::MultiByte, "EUC-JP", true},
    {51936, CodePageKind::MultiByte, "EUC-CN", true},
    {51949, CodePageKind::MultiByte, "EUC-KR", true},
    {54936, CodePageKind::MultiByte, "GB18030", false},
};

// The byte order is spelled out because plain "UTF-16" would make iconv write a byte order mark.
// The buffers are read directly as char16_t, which relies on a little-endian machine.
constexpr const char* kUnits = "UTF-16LE";
constexpr char kMultiByteReplacement = '?';

// One iconv conversion, closed with the object.
class Converter {
public:
    // iconv_open takes the target first. A pair it cannot open leaves -1 in m_cd, so callers ask
    // Usable() before converting.
    Converter(const char* to, const char* from) : m_cd(::iconv_open(to, from)) {}
    ~Converter() {
        if (Usable()) ::iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool Usable() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts as much as it can; `in` and `out` move past what was done.
    // errno: 0 when all input was taken, else iconv's (EILSEQ, EINVAL, E2BIG).
    int Run(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft) {
        // iconv's signature wants a non-const pointer, though it does not write to the input.
        char* from = const_cast<char*>(in);
        const std::size_t done = ::iconv(m_cd, &from, &inLeft, &out, &outLeft);
        in = from;
        // A result other than -1 is a count of inexact conversions, not an error, so it is
        // reported as 0.
        return done == static_cast<std::size_t>(-1) ? errno : 0;
    }
    // Ends the conversion (a page that holds a character back, as 1258
    // waiting for a combining mark, gives it now) and starts afresh.
    void Flush(char*& out, std::size_t& outLeft) { ::iconv(m_cd, nullptr, nullptr, &out, &outLeft); }

private:
    // Owned by this object, which is why copying is disabled: two copies would close it twice.
    iconv_t m_cd;
};

// Remembers the answer for each name, since opening a converter may load a module. The lock is
// held while probing, so two threads do not probe the same name at once.
bool IconvKnows(const char* name) {
    static std::mutex lock;
    static std::map<std::string, bool> known;
    std::lock_guard<std::mutex> guard(lock);
    const auto found = known.find(name);
    if (found != known.end()) return found->second;
    // Both directions must open; a page that could only be decoded is treated as unknown.
    const bool usable = Converter(kUnits, name).Usable() && Converter(name, kUnits).Usable();
    known.emplace(name, usable);
    return usable;
}

}  // namespace

CodePage ResolveCodePage(UINT codePage) {
    CodePage page;
    // Kept even when the kind stays Unknown.
    page.number = codePage;
    switch (codePage) {
        case 0:  // CP_ACP
        case 1:  // CP_OEMCP
        case 3:  // CP_THREAD_ACP
            page.kind = CodePageKind::Ansi;
            return page;
        case 65001:
            page.kind = CodePageKind::Utf8;
            return page;
        default:
            break;
    }
    for (const KnownPage& known : kPages) {
        if (known.number != codePage) continue;
        // Leaves the loop with the kind still Unknown, so a listed page without its iconv module
        // looks the same as an unlisted one.
        if (!IconvKnows(known.iconvName)) break;
        page.kind = known.kind;
        page.iconvName = known.iconvName;
        page.takesFlags = known.takesFlags;
        return page;
    }
    return page;
}

// Expects a page that ResolveCodePage reported as SingleByte, since iconvName is used unchecked.
// The table is found by page number, and the lock stays held while it is built, so other threads
// never see a half-filled one.
const SingleBytePage& SingleBytePage::Of(const CodePage& page) {
    static std::mutex lock;
    // The map holds pointers, so a returned reference stays valid when further pages are added.
    static std::map<UINT, std::unique_ptr<SingleBytePage>> pages;
    std::lock_guard<std::mutex> guard(lock);
    auto& slot = pages[page.number];
    if (slot) return *slot;
    slot.reset(new SingleBytePage());
    Converter decoder(kUnits, page.iconvName);
    for (int byte = 0; byte < 256; ++byte) {
        const char in[1] = {static_cast<char>(byte)};
        const char* from = in;
        std::size_t inLeft = 1;
        // Room for more than one unit, so that a byte producing several is noticed instead of
        // failing for lack of space.
        char16_t units[4] = {};
        char* to = reinterpret_cast<char*>(units);
        std::size_t outLeft = sizeof(units);
        const bool taken = decoder.Usable() && decoder.Run(from, inLeft, to, outLeft) == 0;
        // Needed before counting: a page such as 1258 may hold a letter back until now. It also
        // resets the decoder, so one byte cannot affect the next.
        decoder.Flush(to, outLeft);
        const std::size_t made = (sizeof(units) - outLeft) / sizeof(char16_t);
        // For 1252, byte 0x80 yields one unit, 0x20AC: outLeft falls from 8 to 6 and `made` is 1.
        // Byte 0x81 is refused, `made` is 0, and the table keeps 0x81 itself.
        slot->m_units[byte] = taken && made == 1 ? units[0] : static_cast<char16_t>(byte);
    }
    for (int byte = 0; byte < 256; ++byte) {
        // The first byte for a unit wins, so a unit two bytes share writes back one way.
        slot->m_bytes.emplace(slot->m_units[byte], static_cast<unsigned char>(byte));
    }
    return *slot;
}

// Returns int so that -1 stays distinct from byte 255.
int SingleBytePage::Encode(char16_t unit) const {
    const auto found = m_bytes.find(unit);
    return found != m_bytes.end() ? found->second : -1;
}

// Appends to `out` without clearing it; after a strict failure the text decoded so far remains
// there. An unusable converter gives false even when not strict.
bool DecodeMultiByte(const CodePage& page, const unsigned char* in, std::size_t length, bool strict,
                     std::u16string& out) {
    Converter decoder(kUnits, page.iconvName);
    if (!decoder.Usable()) return false;
    const char* from = reinterpret_cast<const char*>(in);
    std::size_t inLeft = length;
    // A fixed chunk that is refilled on each round, so text of any length passes through it.
    char16_t units[256];
    for (;;) {
        char* to = reinterpret_cast<char*>(units);
        std::size_t outLeft = sizeof(units);
        const int error = decoder.Run(from, inLeft, to, outLeft);
        if (error == 0) decoder.Flush(to, outLeft);
        out.append(units, (sizeof(units) - outLeft) / sizeof(char16_t));
        if (error == 0) return true;
        // Only the chunk was full. Run has already moved `from` and `inLeft`, so the next round
        // continues where this one stopped.
        if (error == E2BIG) continue;
        // EILSEQ or EINVAL: the byte at `from` starts no whole sequence.
        if (strict) return false;
        // Only one byte is dropped, so a good byte after a broken lead byte is still read. In page
        // 932, the bytes 0x41 0x81 give "A?": the lead byte at the end has no partner.
        out.push_back(static_cast<char16_t>(kMultiByteReplacement));
        ++from;
        --inLeft;
        if (inLeft == 0) return true;
    }
}

// Appends to `out`, and resets usedDefault on entry. If the converter cannot be opened, nothing is
// appended and usedDefault stays false.
void EncodeMultiByte(const CodePage& page, const char16_t* in, std::size_t length, char defaultChar,
                     bool& usedDefault, std::string& out) {
    usedDefault = false;
    Converter encoder(page.iconvName, kUnits);
    const char* from = reinterpret_cast<const char*>(in);
    // iconv counts bytes, so three units are 6 here and the skips below are 2 or 4.
    std::size_t inLeft = length * sizeof(char16_t);
    char bytes[1024];
    while (encoder.Usable()) {
        char* to = bytes;
        std::size_t outLeft = sizeof(bytes);
        const int error = encoder.Run(from, inLeft, to, outLeft);
        if (error == 0) encoder.Flush(to, outLeft);
        out.append(bytes, sizeof(bytes) - outLeft);
        if (error == 0) return;
        if (error == E2BIG) continue;
        // A code point without a form, or a lone surrogate: skip it whole.
        const auto* unit = reinterpret_cast<const char16_t*>(from);
        // The length is tested first, so unit[1] is not read past the end when a high surrogate
        // comes last.
        const bool pair = inLeft >= 4 && unit[0] >= 0xD800 && unit[0] <= 0xDBFF && unit[1] >= 0xDC00 &&
                          unit[1] <= 0xDFFF;
        // The pair 0xD83D 0xDE00 has no form in page 932: 4 bytes are skipped and defaultChar is
        // written once. A lone 0xD83D skips 2.
        const std::size_t skip = pair ? 4 : 2;
        // Guards the subtraction below, which would wrap around if fewer bytes were left than are
        // skipped.
        if (inLeft < skip) return;
        out.push_back(defaultChar);
        usedDefault = true;
        from += skip;
        inLeft -= skip;
        if (inLeft == 0) return;
    }
}

}  // namespace qv::detail
