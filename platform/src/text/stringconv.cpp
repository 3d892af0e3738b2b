/*
 * Converts between UTF-16 and byte text in the code page the caller names, following the two
 * Windows calls. Each call checks its arguments, resolves the code page, refuses flags that page
 * does not take and runs the conversion for that kind of page. Results go through Output, which
 * counts each unit and stores those that fit, so the same code both measures and converts. CW2A
 * and CA2W rely on this: they ask for the size first and then convert into a string of that size.
 */
#include "win/stringconv.h"

#include <climits>
#include <cstdint>

#include "ansi_rule.h"
#include "codepage.h"

namespace {

using Kind = qv::detail::CodePageKind;

// Counts what a conversion produces and stores it while there is room; a
// capacity of 0 only counts.
template <typename T>
class Output {
public:
    Output(T* buffer, int capacity) : buffer_(buffer), capacity_(capacity) {}
    // Counting goes on past the capacity so that Finish can tell the buffer was short. The units
    // that did fit stay in the buffer even then.
    void Put(T value) {
        if (count_ < capacity_) buffer_[count_] = value;
        ++count_;
    }
    // The result the Windows call answers, setting the last error on failure.
    int Finish() const {
        // One UTF-16 unit can give three UTF-8 bytes, so a long input may produce more than an int
        // can report; the 64-bit count stays exact and the call fails instead of returning a
        // wrapped number.
        if (count_ > INT_MAX || (capacity_ > 0 && count_ > capacity_)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        return static_cast<int>(count_);
    }

private:
    T* buffer_;
    std::int64_t capacity_;
    std::int64_t count_ = 0;
};

int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

template <typename T>
std::size_t InputLength(const T* text, int length) {
    // An explicit length is taken as it is: zeros within it are converted like other units, and no
    // terminator is added to the result.
    if (length >= 0) return static_cast<std::size_t>(length);
    std::size_t n = 0;
    while (text[n]) ++n;
    return n + 1;  // the terminator is converted too
}

constexpr char16_t kReplacement = 0xFFFD;

bool IsSurrogatePair(const char16_t* text, std::size_t at, std::size_t length) {
    // The bounds test comes first, so that a high surrogate in the last place does not cause a
    // read past the input.
    return at + 1 < length && text[at] >= 0xD800 && text[at] <= 0xDBFF && text[at + 1] >= 0xDC00 &&
           text[at + 1] <= 0xDFFF;
}

// Decodes UTF-8, replacing each maximal ill-formed part by U+FFFD. Returns
// false at the first ill-formed part when `strict`.
bool DecodeUtf8(const unsigned char* in, std::size_t length, bool strict, Output<char16_t>& out) {
    std::size_t i = 0;
    while (i < length) {
        const unsigned char lead = in[i++];
        if (lead < 0x80) {
            out.Put(lead);
            continue;
        }
        int trail;
        char32_t cp;
        unsigned char low = 0x80, high = 0xBF;  // range of the first trail byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2;
            cp = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;   // no overlong forms
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3;
            cp = lead & 0x07;
            // F0 80 to F0 8F would spell values below U+10000, which have shorter forms.
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
        } else {
            // What remains here are stray trail bytes, C0 and C1, which could only begin overlong
            // forms, and F5 to FF.
            if (strict) return false;
            out.Put(kReplacement);
            continue;
        }
        bool complete = true;
        for (int t = 0; t < trail; ++t) {
            // A byte that does not fit is not consumed, and the next round reads it as a lead. E2
            // 82 41 therefore gives one U+FFFD for E2 82, followed by the letter A.
            if (i >= length || in[i] < low || in[i] > high) {
                complete = false;
                break;
            }
            cp = (cp << 6) | (in[i++] & 0x3F);
            // The narrowed range holds for the first trail byte only; later ones may be anything
            // from 80 to BF.
            low = 0x80;
            high = 0xBF;
        }
        if (!complete) {
            if (strict) return false;
            out.Put(kReplacement);
        } else if (cp >= 0x10000) {
            // The remaining 20 bits are split in two halves of ten. U+1F600 leaves F600, which
            // gives D83D and DE00.
            cp -= 0x10000;
            out.Put(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.Put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.Put(static_cast<char16_t>(cp));
        }
    }
    return true;
}

// Encodes UTF-16 as UTF-8; a lone surrogate becomes U+FFFD, or fails when `strict`.
bool EncodeUtf8(const char16_t* in, std::size_t length, bool strict, Output<char>& out) {
    for (std::size_t i = 0; i < length; ++i) {
        char32_t cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            // The increment inside the expression consumes the low surrogate, so the loop does not
            // meet it again as a lone one. D83D DE00 gives 10000 + F400 + 200 = 1F600 in hex.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[++i] - 0xDC00);
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (strict) return false;
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out.Put(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.Put(static_cast<char>(0xC0 | (cp >> 6)));
            out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // The top four bits go into the lead and six into each trail byte: U+20AC becomes E2
            // 82 AC.
            out.Put(static_cast<char>(0xE0 | (cp >> 12)));
            out.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.Put(static_cast<char>(0xF0 | (cp >> 18)));
            out.Put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return true;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength, LPWSTR wide,
                        int wideLength) {
    // A length of 0 is an error, not an empty conversion. The one negative length accepted is -1,
    // for a terminated string.
    if (!multiByte || multiByteLength == 0 || multiByteLength < -1 || wideLength < 0 || (wideLength > 0 && !wide))
        return Fail(ERROR_INVALID_PARAMETER);
    const qv::detail::CodePage page = qv::detail::ResolveCodePage(codePage);
    if (page.kind == Kind::Unknown) return Fail(ERROR_INVALID_PARAMETER);
    // UTF-8 gives up MB_PRECOMPOSED, and a page without takesFlags accepts no flags whatever its
    // kind, which is why that test comes last.
    DWORD allowed = MB_PRECOMPOSED | MB_ERR_INVALID_CHARS;
    if (page.kind == Kind::Utf8) allowed = MB_ERR_INVALID_CHARS;
    if (!page.takesFlags) allowed = 0;
    if (flags & ~allowed) return Fail(ERROR_INVALID_FLAGS);
    const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;

    const std::size_t length = InputLength(multiByte, multiByteLength);
    const auto* bytes = reinterpret_cast<const unsigned char*>(multiByte);
    Output<char16_t> out(wide, wideLength);
    switch (page.kind) {
        case Kind::Utf8:
            // Units ahead of the ill-formed part may already be in the caller's buffer when this
            // fails.
            if (!DecodeUtf8(bytes, length, strict, out)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
            break;
        case Kind::SingleByte: {
            const auto& table = qv::detail::SingleBytePage::Of(page);
            // Every byte of a single-byte page reads as something (its holes as
            // the unit of the same value), so MB_ERR_INVALID_CHARS never fails here.
            for (std::size_t i = 0; i < length; ++i) out.Put(table.Decode(bytes[i]));
            break;
        }
        case Kind::MultiByte: {
            // The multi-byte decoder fills a string, which is then replayed through Output to get
            // the same counting and size check as the other pages.
            std::u16string units;
            if (!qv::detail::DecodeMultiByte(page, bytes, length, strict, units))
                return Fail(ERROR_NO_UNICODE_TRANSLATION);
            for (const char16_t unit : units) out.Put(unit);
            break;
        }
        default:
            // Kind::Ansi is handled here, one unit for each byte, and strict has no effect on it.
            for (std::size_t i = 0; i < length; ++i) out.Put(qv::detail::WidenAnsi(static_cast<char>(bytes[i])));
            break;
    }
    return out.Finish();
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multiByte,
                        int multiByteLength, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    if (!wide || wideLength == 0 || wideLength < -1 || multiByteLength < 0 || (multiByteLength > 0 && !multiByte))
        return Fail(ERROR_INVALID_PARAMETER);
    const qv::detail::CodePage page = qv::detail::ResolveCodePage(codePage);
    if (page.kind == Kind::Unknown) return Fail(ERROR_INVALID_PARAMETER);
    DWORD allowed = WC_NO_BEST_FIT_CHARS;
    // UTF-8 replaces the default set, while Kind::Ansi adds to it and so accepts both flags.
    if (page.kind == Kind::Utf8) allowed = WC_ERR_INVALID_CHARS;
    if (page.kind == Kind::Ansi) allowed |= WC_ERR_INVALID_CHARS;
    if (!page.takesFlags) allowed = 0;
    if (flags & ~allowed) return Fail(ERROR_INVALID_FLAGS);

    const std::size_t length = InputLength(wide, wideLength);
    Output<char> out(multiByte, multiByteLength);
    if (page.kind == Kind::Utf8) {
        // A default character has no use in UTF-8, where a lone surrogate becomes U+FFFD, so
        // asking for one is an error, even when only measuring.
        if (defaultChar || usedDefaultChar) return Fail(ERROR_INVALID_PARAMETER);
        if (!EncodeUtf8(wide, length, (flags & WC_ERR_INVALID_CHARS) != 0, out))
            return Fail(ERROR_NO_UNICODE_TRANSLATION);
        return out.Finish();
    }
    // Only the first byte of the caller's default is used.
    const char replacement = defaultChar ? *defaultChar : '?';
    bool usedDefault = false;
    if (page.kind == Kind::MultiByte) {
        std::string bytes;
        qv::detail::EncodeMultiByte(page, wide, length, replacement, usedDefault, bytes);
        for (const char byte : bytes) out.Put(byte);
    } else {
        // The 8-bit rule has no best fit to fall back on: asking for none means failing.
        const bool strict = page.kind == Kind::Ansi && (flags & (WC_NO_BEST_FIT_CHARS | WC_ERR_INVALID_CHARS)) != 0;
        const qv::detail::SingleBytePage* table =
            page.kind == Kind::SingleByte ? &qv::detail::SingleBytePage::Of(page) : nullptr;
        for (std::size_t i = 0; i < length; ++i) {
            // A result of -1 means the unit has no byte in this page; a unit with an ANSI form
            // keeps its own value as the byte.
            const int byte = table != nullptr ? table->Encode(wide[i])
                                              : (qv::detail::HasAnsiForm(wide[i]) ? wide[i] : -1);
            if (byte >= 0) {
                out.Put(static_cast<char>(byte));
                continue;
            }
            if (strict) return Fail(ERROR_NO_UNICODE_TRANSLATION);
            // In a real code page a surrogate pair is one character, with one replacement.
            if (table != nullptr && IsSurrogatePair(wide, i, length)) ++i;
            usedDefault = true;
            out.Put(replacement);
        }
    }
    // This is reached even if the buffer proves too short in Finish, but the failing returns above
    // leave the caller's flag as it was.
    if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
    return out.Finish();
}

namespace qv {

// Maps one unit to one byte without consulting a code page. Zeros inside the text pass through and
// no terminator is added.
std::string ToAnsi(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char16_t unit : text) out.push_back(detail::NarrowAnsi(unit));
    return out;
}

std::u16string FromAnsi(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (const char byte : text) out.push_back(detail::WidenAnsi(byte));
    return out;
}

}  // namespace qv

namespace {

// The first call measures and the second converts. The size includes the terminator, which needs
// room during the conversion and is cut off by the last resize. If measuring fails, as with an
// unknown code page, the result is empty.
std::string Narrowed(LPCWSTR text, UINT codePage) {
    const int needed = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    std::string out(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(codePage, 0, text, -1, out.data(), needed, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(needed) - 1);
    return out;
}

// The flags are 0, so ill-formed UTF-8 turns into U+FFFD and the rest of the text survives; a
// strict conversion would lose all of it.
std::u16string Widened(LPCSTR text, UINT codePage) {
    const int needed = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (needed <= 0) return {};
    std::u16string out(static_cast<std::size_t>(needed), u'\0');
    MultiByteToWideChar(codePage, 0, text, -1, out.data(), needed);
    out.resize(static_cast<std::size_t>(needed) - 1);
    return out;
}

}  // namespace

// null_ records that the pointer was null, which text_ cannot show because it is empty for an
// empty text too.
CW2A::CW2A(LPCWSTR text, UINT codePage) : text_(text ? Narrowed(text, codePage) : std::string()), null_(!text) {}

CA2W::CA2W(LPCSTR text, UINT codePage) : text_(text ? Widened(text, codePage) : std::u16string()), null_(!text) {}
