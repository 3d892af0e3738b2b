// The printf engine shared by the wide and narrow, bounded and allocating
// forms. It writes through a sink; the bounded sink never allocates, so the
// engine itself must not either (numbers and %f go through stack buffers).
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ansi_rule.h"

namespace qv::detail {

// Writes into a caller's buffer; remembers a cut instead of overrunning.
template <typename CharT>
class BoundedSink {
public:
    // Holds back one unit for the terminator: a capacity of 5 takes 4 units of text. The capacity
    // must be at least 1, or the subtraction wraps round.
    BoundedSink(CharT* buffer, std::size_t capacity) : buffer_(buffer), limit_(capacity - 1) {}

    // The cut is noted when a unit is refused, not when the buffer becomes full, so a text that
    // fits exactly is no cut. pos_ never passes limit_, which keeps the terminator's place free
    // for Finish.
    void Put(CharT unit) {
        if (pos_ < limit_)
            buffer_[pos_++] = unit;
        else
            cut_ = true;
    }
    // Stops at the cut, so a huge width does not spin through billions of refused units.
    void Repeat(CharT unit, std::size_t count) {
        for (; count > 0 && !cut_; --count) Put(unit);
    }
    bool Cut() const { return cut_; }
    // Terminates the text; the units written, or -1 when cut.
    int Finish() {
        buffer_[pos_] = CharT();
        return cut_ ? -1 : static_cast<int>(pos_);
    }

private:
    CharT* buffer_;
    std::size_t limit_;
    std::size_t pos_ = 0;
    bool cut_ = false;
};

// Grows with the text and never reports a cut, so the engine always runs to the end of the format.
// It refers to the caller's string and needs it alive as long as the sink.
template <typename CharT>
class StringSink {
public:
    explicit StringSink(std::basic_string<CharT>& out) : out_(out) {}
    void Put(CharT unit) { out_.push_back(unit); }
    void Repeat(CharT unit, std::size_t count) { out_.append(count, unit); }
    bool Cut() const { return false; }

private:
    std::basic_string<CharT>& out_;
};

// va_list is an array type on x86-64; wrapping it lets helpers share one cursor.
struct ArgCursor {
    va_list ap;
};

// The size of an integer argument. Char and Short are still fetched as int and then narrowed.
enum class IntSize { Char, Short, Int32, Int64 };

// The parsed parts of one conversion. Each conversion starts from a fresh one, so nothing carries
// over from the one before.
struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = 0;
    // -1 means that no precision was given, which differs from 0: "%.0d" prints nothing for the
    // value 0, "%d" prints "0".
    int precision = -1;
    IntSize size = IntSize::Int32;
    bool sizeGiven = false;
    bool narrowHint = false;  // h: %hs, %hc
    bool wideHint = false;    // l, w: %ls, %lc, %ws
};

// Selects between the two format widths at compile time.
template <typename CharT>
constexpr bool kWide = sizeof(CharT) == 2;

// Walks the format once, taking arguments from the shared cursor in order and sending each unit to
// the sink. The sink type is a template parameter, so any class with Put, Repeat and Cut will do.
template <typename CharT, typename Sink>
class Formatter {
public:
    Formatter(Sink& sink, ArgCursor& args) : sink_(sink), args_(args) {}

    // Copies plain text and hands each conversion to ParseSpec and then Convert. Leaving the loop
    // at a cut saves work whose output would be dropped.
    void Run(const CharT* format) {
        const CharT* p = format;
        while (*p && !sink_.Cut()) {
            if (*p != CharT('%')) {
                sink_.Put(*p++);
                continue;
            }
            const CharT* start = p++;
            Spec spec;
            p = ParseSpec(p, spec);
            if (!*p) {  // format ends inside a conversion: keep it as text
                for (const CharT* q = start; q < p; ++q) sink_.Put(*q);
                break;
            }
            // An unknown conversion is printed as it stands, so "%y" stays "%y". It takes no
            // argument of its own, though a '*' in it has already taken one.
            if (!Convert(*p, spec)) {
                for (const CharT* q = start; q <= p; ++q) sink_.Put(*q);
            }
            ++p;
        }
    }

private:
    // Arguments smaller than int are promoted when passed through an ellipsis, so char and short
    // values are read here too.
    int ReadInt() { return va_arg(args_.ap, int); }

    // Reads flags, width, precision and size in that fixed order and returns the position of the
    // conversion letter. In "%05d" the 0 is taken as a flag, because the flags come first, and the
    // 5 as the width.
    const CharT* ParseSpec(const CharT* p, Spec& spec) {
        for (;; ++p) {
            if (*p == CharT('-')) spec.left = true;
            else if (*p == CharT('+')) spec.plus = true;
            else if (*p == CharT(' ')) spec.space = true;
            else if (*p == CharT('#')) spec.alt = true;
            else if (*p == CharT('0')) spec.zero = true;
            else break;
        }
        if (*p == CharT('*')) {
            int w = ReadInt();
            if (w < 0) {
                spec.left = true;
                // Negating INT32_MIN would overflow, so it becomes the largest width instead.
                w = w == INT32_MIN ? INT32_MAX : -w;
            }
            spec.width = w;
            ++p;
        } else {
            p = ParseNumber(p, spec.width);
        }
        if (*p == CharT('.')) {
            ++p;
            if (*p == CharT('*')) {
                const int prec = ReadInt();
                // A negative precision from an argument counts as none given.
                spec.precision = prec < 0 ? -1 : prec;
                ++p;
            } else {
                // A point without digits means precision 0, which ParseNumber leaves in place when
                // it finds none.
                spec.precision = 0;
                p = ParseNumber(p, spec.precision);
            }
        }
        return ParseSize(p, spec);
    }

    // Returns 0 when there is no digit and INT32_MAX when the number is too large. Digits stop
    // being added once v reaches that limit, so v cannot overflow, but they are still skipped:
    // 99999999999 stops growing at 9999999999 and is then capped.
    static const CharT* ParseNumber(const CharT* p, int& value) {
        long long v = 0;
        while (*p >= CharT('0') && *p <= CharT('9')) {
            if (v < INT32_MAX) v = v * 10 + (*p - CharT('0'));
            ++p;
        }
        value = v > INT32_MAX ? INT32_MAX : static_cast<int>(v);
        return p;
    }

    // Steps over the size prefix, if there is one. h, l and w also set a hint for text
    // conversions, which integer conversions ignore.
    static const CharT* ParseSize(const CharT* p, Spec& spec) {
        auto set = [&spec](IntSize s) {
            spec.size = s;
            spec.sizeGiven = true;
        };
        switch (*p) {
            case CharT('h'):
                spec.narrowHint = true;
                if (p[1] == CharT('h')) {
                    set(IntSize::Char);
                    return p + 2;
                }
                set(IntSize::Short);
                return p + 1;
            case CharT('l'):
                spec.wideHint = true;
                if (p[1] == CharT('l')) {
                    set(IntSize::Int64);
                    return p + 2;
                }
                set(IntSize::Int32);  // LONG is 32 bits on Windows
                return p + 1;
            // Affects text arguments alone; an integer after it keeps the default size.
            case CharT('w'):
                spec.wideHint = true;
                return p + 1;
            case CharT('I'):
                // The longer I64 and I32 must be tried before the bare I, or their digits would be
                // taken for the conversion letter.
                if (p[1] == CharT('6') && p[2] == CharT('4')) {
                    set(IntSize::Int64);
                    return p + 3;
                }
                if (p[1] == CharT('3') && p[2] == CharT('2')) {
                    set(IntSize::Int32);
                    return p + 3;
                }
                set(IntSize::Int64);  // pointer-sized
                return p + 1;
            case CharT('z'):
            case CharT('t'):
            case CharT('j'):
            case CharT('L'):
                set(IntSize::Int64);
                return p + 1;
            default:
                return p;
        }
    }

    // Returns false just for an unknown letter, which tells Run to print the conversion as text. A
    // known letter returns true even if it printed nothing.
    bool Convert(CharT conv, const Spec& spec) {
        switch (conv) {
            case CharT('%'):
                sink_.Put(CharT('%'));
                return true;
            case CharT('d'):
            case CharT('i'):
                return Signed(spec);
            case CharT('u'):
                return Unsigned(spec, 10, false);
            case CharT('o'):
                return Unsigned(spec, 8, false);
            case CharT('x'):
                return Unsigned(spec, 16, false);
            case CharT('X'):
                return Unsigned(spec, 16, true);
            case CharT('p'):
                return Pointer(spec);
            case CharT('c'):
                return Char(spec, !NarrowArgument(spec, false));
            case CharT('C'):
                return Char(spec, !NarrowArgument(spec, true));
            case CharT('s'):
                return String(spec, NarrowArgument(spec, false));
            case CharT('S'):
                return String(spec, NarrowArgument(spec, true));
            case CharT('f'):
            case CharT('F'):
            case CharT('e'):
            case CharT('E'):
            case CharT('g'):
            case CharT('G'):
            case CharT('a'):
            case CharT('A'):
                return Floating(spec, static_cast<char>(conv));
            default:
                return false;
        }
    }

    // Whether a %s/%c argument is narrow: the plain form follows the format's
    // own width, the upper-case form the other one; h and l/w force it.
    static bool NarrowArgument(const Spec& spec, bool upper) {
        // In a wide format %s takes wide text and %S narrow text; in a narrow format it is the
        // other way round. A wrong answer here would make the argument be read as a pointer to the
        // wrong unit size.
        if (spec.narrowHint) return true;
        if (spec.wideHint) return false;
        return kWide<CharT> ? upper : !upper;
    }

    // The casts cut the promoted int back to the requested size, so "%hhd" with 200 prints -56.
    bool Signed(const Spec& spec) {
        std::int64_t value;
        switch (spec.size) {
            case IntSize::Char: value = static_cast<signed char>(ReadInt()); break;
            case IntSize::Short: value = static_cast<short>(ReadInt()); break;
            case IntSize::Int32: value = ReadInt(); break;
            default: value = va_arg(args_.ap, long long); break;
        }
        const bool negative = value < 0;
        // Subtracting in unsigned arithmetic also works for the smallest 64-bit value, whose
        // positive form does not fit a signed integer.
        const std::uint64_t magnitude =
            negative ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        // A minus sign comes first, then '+', then the blank; 0 stands for no sign.
        const char sign = negative ? '-' : spec.plus ? '+' : spec.space ? ' ' : 0;
        Integer(spec, magnitude, 10, false, sign);
        return true;
    }

    // Narrowing goes through the unsigned types, so "%hhx" with -1 prints "ff". The '+' and blank
    // flags have no effect here.
    bool Unsigned(const Spec& spec, unsigned base, bool upper) {
        std::uint64_t value;
        switch (spec.size) {
            case IntSize::Char: value = static_cast<unsigned char>(ReadInt()); break;
            case IntSize::Short: value = static_cast<unsigned short>(ReadInt()); break;
            case IntSize::Int32: value = va_arg(args_.ap, unsigned int); break;
            default: value = va_arg(args_.ap, unsigned long long); break;
        }
        Integer(spec, value, base, upper, 0);
        return true;
    }

    // Pointers print as upper-case hex at full width, as on Windows.
    bool Pointer(const Spec& spec) {
        const auto value = reinterpret_cast<std::uintptr_t>(va_arg(args_.ap, void*));
        // Works on a copy with a fixed precision, which is 16 digits for 8-byte pointers. Having a
        // precision also turns zero padding off, so a larger width is filled with blanks.
        Spec p = spec;
        p.precision = 2 * static_cast<int>(sizeof(void*));
        p.alt = false;
        Integer(p, value, 16, true, 0);
        return true;
    }

    // Lays out padding, sign, prefix, zeros and digits in that order. "%+8.3d" with 42 has 2
    // digits, 1 zero and a sign, so body is 4 and pad is 4: four blanks and "+042".
    void Integer(const Spec& spec, std::uint64_t value, unsigned base, bool upper, char sign) {
        // The longest case is a 64-bit value in octal, with 22 digits.
        char digits[24];
        int count = 0;
        const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        // Produces the lowest digit first; the output loop reads the array backwards. The value 0
        // yields no digit here and gets its "0" from the default precision of 1.
        for (std::uint64_t v = value; v != 0; v /= base) digits[count++] = alphabet[v % base];
        int precision = spec.precision < 0 ? 1 : spec.precision;
        // Asks for one digit more than there are, so 8 prints as "010". If the precision already
        // brings a leading zero, nothing is added.
        if (base == 8 && spec.alt && precision <= count) precision = count + 1;  // "#o" leads with 0
        if (base == 8 && spec.alt && value == 0 && precision == 0) precision = 1;
        const int zeros = precision > count ? precision - count : 0;
        // Zero gets no prefix: "%#x" with 0 prints "0".
        const char prefix = base == 16 && spec.alt && value != 0 ? (upper ? 'X' : 'x') : 0;
        const std::size_t body = (sign ? 1 : 0) + (prefix ? 2 : 0) + zeros + count;
        // Compared before subtracting, since the unsigned difference would wrap round for a body
        // wider than the field.
        const std::size_t pad = static_cast<std::size_t>(spec.width) > body ? spec.width - body : 0;
        // Left alignment or an explicit precision overrides the 0 flag: "%08.3d" with 42 gives
        // five blanks and "042".
        const bool zeroPad = spec.zero && !spec.left && spec.precision < 0;
        if (!spec.left && !zeroPad) sink_.Repeat(CharT(' '), pad);
        if (sign) sink_.Put(CharT(sign));
        if (prefix) {
            sink_.Put(CharT('0'));
            sink_.Put(CharT(prefix));
        }
        // Zero padding goes behind sign and prefix: "%#06x" with 255 gives "0x00ff".
        if (zeroPad) sink_.Repeat(CharT('0'), pad);
        sink_.Repeat(CharT('0'), zeros);
        while (count > 0) sink_.Put(CharT(digits[--count]));
        if (spec.left) sink_.Repeat(CharT(' '), pad);
    }

    // Text obeys the 0 flag as well: "%05s" with "ab" gives "000ab". Padding on the right uses
    // blanks.
    void PadBefore(const Spec& spec, std::size_t length) {
        if (!spec.left && static_cast<std::size_t>(spec.width) > length)
            sink_.Repeat(spec.zero ? CharT('0') : CharT(' '), spec.width - length);
    }
    void PadAfter(const Spec& spec, std::size_t length) {
        if (spec.left && static_cast<std::size_t>(spec.width) > length) sink_.Repeat(CharT(' '), spec.width - length);
    }

    // Prints one unit whatever the precision says. A zero value is written like any other unit and
    // ends up inside the text.
    bool Char(const Spec& spec, bool wideArgument) {
        const int raw = ReadInt();
        PadBefore(spec, 1);
        sink_.Put(wideArgument ? FromWide(static_cast<char16_t>(raw)) : FromNarrow(static_cast<char>(raw)));
        PadAfter(spec, 1);
        return true;
    }

    bool String(const Spec& spec, bool narrowArgument) {
        static constexpr char kNull[] = "(null)";
        if (narrowArgument) {
            const char* text = va_arg(args_.ap, const char*);
            Text(spec, text ? text : kNull);
        } else {
            const char16_t* text = va_arg(args_.ap, const char16_t*);
            if (text) Text(spec, text);
            else Text(spec, kNull);
        }
        return true;
    }

    // Measures first, because padding on the left needs the length. Each source unit becomes one
    // output unit, so the source length is also the printed length: "%6.2s" with "abc" gives four
    // blanks and "ab".
    template <typename SourceT>
    void Text(const Spec& spec, const SourceT* text) {
        std::size_t length = 0;
        // The limit is tested before the unit is read, so text with no terminator can be printed
        // if the precision does not exceed its length.
        const std::size_t limit = spec.precision < 0 ? SIZE_MAX : static_cast<std::size_t>(spec.precision);
        while (length < limit && text[length]) ++length;
        PadBefore(spec, length);
        for (std::size_t i = 0; i < length && !sink_.Cut(); ++i) sink_.Put(From(text[i]));
        PadAfter(spec, length);
    }

    static CharT FromNarrow(char c) {
        if constexpr (kWide<CharT>) return WidenAnsi(c);
        else return c;
    }
    static CharT FromWide(char16_t u) {
        if constexpr (kWide<CharT>) return u;
        else return NarrowAnsi(u);
    }
    // This pair of overloads lets Text use one loop for both source widths.
    static CharT From(char c) { return FromNarrow(c); }
    static CharT From(char16_t u) { return FromWide(u); }

    // %f and friends go to snprintf without the width, which is applied here so
    // that the stack buffer only has to hold the digits. The precision is
    // capped for the same reason (a double has at most 767 significant digits
    // after the point; 400 keeps every value readable).
    bool Floating(const Spec& spec, char conv) {
        const double value = va_arg(args_.ap, double);
        // Rebuilds the conversion for snprintf with the precision as '*'. At most seven units and
        // the terminator are needed.
        char pattern[16];
        int n = 0;
        pattern[n++] = '%';
        if (spec.plus) pattern[n++] = '+';
        if (spec.space) pattern[n++] = ' ';
        if (spec.alt) pattern[n++] = '#';
        pattern[n++] = '.';
        pattern[n++] = '*';
        pattern[n++] = conv;
        pattern[n] = 0;
        constexpr int kMaxPrecision = 400;
        // Without a precision, six places are used. For %a the -1 is passed on, which snprintf
        // treats as not given, so it prints as many hex digits as the exact value needs.
        const int precision = spec.precision < 0 ? ((conv == 'a' || conv == 'A') ? -1 : 6)
                                                 : (spec.precision > kMaxPrecision ? kMaxPrecision : spec.precision);
        // The largest double has 309 digits before the point; with sign, point and 400 places that
        // makes 711 characters.
        char digits[kMaxPrecision + 340];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        int length = std::snprintf(digits, sizeof digits, pattern, precision, value);
#pragma GCC diagnostic pop
        // A failed conversion prints nothing but counts as handled, so Run does not echo it.
        if (length < 0) return true;
        // snprintf returns the length it wanted, which may be more than it stored.
        if (static_cast<std::size_t>(length) >= sizeof digits) length = sizeof digits - 1;
        const std::size_t len = static_cast<std::size_t>(length);
        const std::size_t pad = static_cast<std::size_t>(spec.width) > len ? spec.width - len : 0;
        std::size_t i = 0;
        // Infinity and NaN are padded with blanks, as zeros would make no sense before them.
        // "%08.2f" with -3.5 starts from "-3.50", writes the sign, three zeros and then the rest:
        // "-0003.50".
        if (spec.zero && !spec.left && std::isfinite(value)) {
            // zeros go after the sign and any 0x prefix
            if (digits[i] == '-' || digits[i] == '+' || digits[i] == ' ') sink_.Put(CharT(digits[i++]));
            if ((conv == 'a' || conv == 'A') && digits[i] == '0' && (digits[i + 1] == 'x' || digits[i + 1] == 'X')) {
                sink_.Put(CharT(digits[i++]));
                sink_.Put(CharT(digits[i++]));
            }
            sink_.Repeat(CharT('0'), pad);
        } else if (!spec.left) {
            sink_.Repeat(CharT(' '), pad);
        }
        // Goes on from i, so a sign or prefix already written is not repeated.
        for (; i < len; ++i) sink_.Put(CharT(digits[i]));
        if (spec.left) sink_.Repeat(CharT(' '), pad);
        return true;
    }

    Sink& sink_;
    ArgCursor& args_;
};

// Runs the format on a copy of the argument list and ends that copy afterwards, so the caller's
// list keeps its position. It writes no terminator; for a bounded buffer, Finish must follow.
template <typename CharT, typename Sink>
void RunFormat(Sink& sink, const CharT* format, va_list args) {
    ArgCursor cursor;
    va_copy(cursor.ap, args);
    Formatter<CharT, Sink>(sink, cursor).Run(format);
    va_end(cursor.ap);
}

}  // namespace qv::detail
