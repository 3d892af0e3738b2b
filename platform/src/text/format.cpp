/*
 * Gives the printf engine its callable forms, each in a wide and a narrow version. Every call ends
 * in Bounded, which writes to a caller's buffer and returns -1 on a cut, or in Append, which grows
 * a string. The global functions with the C runtime's names add a policy on top of Bounded: Secure
 * empties the buffer after a failure, and CountLimited decides between keeping a cut text and
 * emptying it. The variadic forms just open and close the argument list around the same helpers.
 */
#include "win/format.h"

#include "format_engine.h"

namespace qv {
namespace {

// Returns the units written without the terminator, or -1 for a cut or a bad argument. A capacity
// of zero has to be refused here because the sink reserves one unit for the terminator by
// subtracting 1.
template <typename CharT>
int Bounded(CharT* buffer, std::size_t capacity, const CharT* format, va_list args) {
    if (!buffer || capacity == 0) return -1;
    if (!format) {
        buffer[0] = CharT();
        return -1;
    }
    detail::BoundedSink<CharT> sink(buffer, capacity);
    detail::RunFormat(sink, format, args);
    return sink.Finish();
}

// Returns the total length of the string, not the number of units added: appending "%d" with 5 to
// "ab" returns 3. A null format adds nothing.
template <typename CharT>
int Append(std::basic_string<CharT>& out, const CharT* format, va_list args) {
    if (!format) return static_cast<int>(out.size());
    detail::StringSink<CharT> sink(out);
    detail::RunFormat(sink, format, args);
    return static_cast<int>(out.size());
}

}  // namespace

int FormatWideBoundedV(char16_t* buffer, std::size_t capacity, const char16_t* format, va_list args) {
    return Bounded(buffer, capacity, format, args);
}

int FormatWideBounded(char16_t* buffer, std::size_t capacity, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = Bounded(buffer, capacity, format, args);
    va_end(args);
    return n;
}

int FormatNarrowBoundedV(char* buffer, std::size_t capacity, const char* format, va_list args) {
    return Bounded(buffer, capacity, format, args);
}

int FormatNarrowBounded(char* buffer, std::size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = Bounded(buffer, capacity, format, args);
    va_end(args);
    return n;
}

int AppendFormatWideV(std::u16string& out, const char16_t* format, va_list args) {
    return Append(out, format, args);
}

// Clearing first makes the returned total equal to the length of the new text.
int FormatWideV(std::u16string& out, const char16_t* format, va_list args) {
    out.clear();
    return Append(out, format, args);
}

std::u16string FormatWide(const char16_t* format, ...) {
    std::u16string out;
    va_list args;
    va_start(args, format);
    Append(out, format, args);
    va_end(args);
    return out;
}

int AppendFormatNarrowV(std::string& out, const char* format, va_list args) {
    return Append(out, format, args);
}

int FormatNarrowV(std::string& out, const char* format, va_list args) {
    out.clear();
    return Append(out, format, args);
}

std::string FormatNarrow(const char* format, ...) {
    std::string out;
    va_list args;
    va_start(args, format);
    Append(out, format, args);
    va_end(args);
    return out;
}

}  // namespace qv

namespace {

// The secure form: a cut empties the buffer.
template <typename CharT>
int Secure(CharT* buffer, std::size_t size, const CharT* format, va_list args) {
    // This has to come before the call, since a -1 from Bounded leads to a write to buffer[0]
    // below.
    if (!buffer || size == 0) return -1;
    const int n = qv::Bounded(buffer, size, format, args);
    // Covers a null format as well as a cut. Just the first unit is reset, so the remains of the
    // cut text stay behind it.
    if (n < 0) buffer[0] = CharT();
    return n;
}

// size includes the terminator, count does not. With size 8 and the text "hello", a count of 3
// leaves "hel" and returns -1. With size 4 and a count of 10, the text does not fit the buffer,
// which is emptied.
template <typename CharT>
int CountLimited(CharT* buffer, std::size_t size, std::size_t count, const CharT* format, va_list args) {
    if (!buffer || size == 0) return -1;
    // Tested before the comparisons because it is a marker and not a number of units: keep as much
    // as fits.
    if (count == _TRUNCATE) return qv::Bounded(buffer, size, format, args);
    // Adding 1 for the terminator cannot exceed the buffer, as count is below size. A count of 0
    // leaves an empty text.
    if (count < size) return qv::Bounded(buffer, count + 1, format, args);
    return Secure(buffer, size, format, args);
}

}  // namespace

int vswprintf_s(char16_t* buffer, std::size_t sizeInUnits, const char16_t* format, va_list args) {
    return Secure(buffer, sizeInUnits, format, args);
}

int swprintf_s(char16_t* buffer, std::size_t sizeInUnits, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = Secure(buffer, sizeInUnits, format, args);
    va_end(args);
    return n;
}

int _vsnwprintf_s(char16_t* buffer, std::size_t sizeInUnits, std::size_t count, const char16_t* format,
                  va_list args) {
    return CountLimited(buffer, sizeInUnits, count, format, args);
}

int _snwprintf_s(char16_t* buffer, std::size_t sizeInUnits, std::size_t count, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = CountLimited(buffer, sizeInUnits, count, format, args);
    va_end(args);
    return n;
}

int vsprintf_s(char* buffer, std::size_t sizeInBytes, const char* format, va_list args) {
    return Secure(buffer, sizeInBytes, format, args);
}

int sprintf_s(char* buffer, std::size_t sizeInBytes, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = Secure(buffer, sizeInBytes, format, args);
    va_end(args);
    return n;
}

int _vsnprintf_s(char* buffer, std::size_t sizeInBytes, std::size_t count, const char* format, va_list args) {
    return CountLimited(buffer, sizeInBytes, count, format, args);
}

int _snprintf_s(char* buffer, std::size_t sizeInBytes, std::size_t count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = CountLimited(buffer, sizeInBytes, count, format, args);
    va_end(args);
    return n;
}
