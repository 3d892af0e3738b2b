// Text helpers for the crash path: no allocation, no locale, no errno games.
// Every function here is async-signal-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::dbghelp {

// Copies at most capacity - 1 characters and terminates; returns the length
// copied. A capacity of 0 writes nothing.
std::size_t CopyCut(char* destination, std::size_t capacity, const char* source);
std::size_t CopyCut(char* destination, std::size_t capacity, const char* source, std::size_t length);

std::size_t TextLength(const char* text);
bool TextEquals(const char* a, const char* b);

// Reads hexadecimal digits (an optional "0x" first); stops at the first other
// character. `text` moves past what was read.
std::uint64_t ReadHex(const char*& text);
std::uint64_t ReadDecimal(const char*& text);

// Writes `value` in decimal; returns the length (at most 20).
std::size_t WriteDecimal(char* destination, std::uint64_t value);

// UTF-8 to UTF-16 into a fixed buffer, cut to capacity - 1 units and
// terminated; invalid sequences become U+FFFD. Returns the units written.
std::size_t Utf8ToUtf16(const char* text, std::size_t length, char16_t* destination, std::size_t capacity);

// The module name of a path: its file name without extension (see
// win/dbghelp.h). Returns the length written (cut to capacity - 1).
std::size_t ModuleNameOfPath(const char* path, char* destination, std::size_t capacity);

}  // namespace qv::dbghelp
