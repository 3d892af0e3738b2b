// The layer's one printf, with the Windows format rules: in a wide format %s
// is a wide string and %S/%hs a narrow one; in a narrow format %s is narrow and
// %S/%ls wide. Narrow <-> wide inside a conversion follows the 8-bit rule of
// win/stringconv.h (units above 0xFF become '?').
//
// Conversions: c C s S d i u o x X p f F e E g G a A %, flags "-+ 0#", width
// and precision (also "*"), size prefixes h hh l ll I I32 I64 z t j w. "l" is
// 32 bits as on Windows (LONG/DWORD); "I" and "z" are pointer-sized. A null
// string prints "(null)"; an unknown conversion is copied through literally.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "win/types.h"
#include "win/wcstring.h"  // _TRUNCATE

namespace qv {

// Bounded forms: never allocate. Write at most capacity-1 units and a
// terminating zero; return the units written, or -1 when the output was cut
// (the buffer then holds its first capacity-1 units). capacity 0 writes
// nothing and returns -1.
int FormatWideBoundedV(char16_t* buffer, std::size_t capacity, const char16_t* format, va_list args);
int FormatWideBounded(char16_t* buffer, std::size_t capacity, const char16_t* format, ...);
int FormatNarrowBoundedV(char* buffer, std::size_t capacity, const char* format, va_list args);
int FormatNarrowBounded(char* buffer, std::size_t capacity, const char* format, ...);

// Allocating forms. The V forms replace the content of `out` and return its
// length in units.
std::u16string FormatWide(const char16_t* format, ...);
int FormatWideV(std::u16string& out, const char16_t* format, va_list args);
int AppendFormatWideV(std::u16string& out, const char16_t* format, va_list args);
std::string FormatNarrow(const char* format, ...);
int FormatNarrowV(std::string& out, const char* format, va_list args);
int AppendFormatNarrowV(std::string& out, const char* format, va_list args);

}  // namespace qv

// --- Windows names ----------------------------------------------------------

// Secure forms: when the output does not fit, the buffer is emptied and -1
// returned (Windows would also call the invalid-parameter handler; we do not
// end the process over a log line).
int swprintf_s(char16_t* buffer, std::size_t sizeInUnits, const char16_t* format, ...);
int vswprintf_s(char16_t* buffer, std::size_t sizeInUnits, const char16_t* format, va_list args);
template <std::size_t N>
int swprintf_s(char16_t (&buffer)[N], const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vswprintf_s(buffer, N, format, args);
    va_end(args);
    return n;
}

// At most `count` units (or as many as fit with _TRUNCATE); -1 when cut, the
// buffer keeping the cut text. A `count` that does not fit without _TRUNCATE
// empties the buffer and returns -1.
int _snwprintf_s(char16_t* buffer, std::size_t sizeInUnits, std::size_t count, const char16_t* format, ...);
int _vsnwprintf_s(char16_t* buffer, std::size_t sizeInUnits, std::size_t count, const char16_t* format,
                  va_list args);
template <std::size_t N>
int _snwprintf_s(char16_t (&buffer)[N], std::size_t count, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = _vsnwprintf_s(buffer, N, count, format, args);
    va_end(args);
    return n;
}

int sprintf_s(char* buffer, std::size_t sizeInBytes, const char* format, ...);
int vsprintf_s(char* buffer, std::size_t sizeInBytes, const char* format, va_list args);
template <std::size_t N>
int sprintf_s(char (&buffer)[N], const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vsprintf_s(buffer, N, format, args);
    va_end(args);
    return n;
}

int _snprintf_s(char* buffer, std::size_t sizeInBytes, std::size_t count, const char* format, ...);
int _vsnprintf_s(char* buffer, std::size_t sizeInBytes, std::size_t count, const char* format, va_list args);
template <std::size_t N>
int _snprintf_s(char (&buffer)[N], std::size_t count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = _vsnprintf_s(buffer, N, count, format, args);
    va_end(args);
    return n;
}
