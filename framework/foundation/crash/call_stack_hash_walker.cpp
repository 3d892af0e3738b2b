/*
 * Turns the frames reported by StackWalker into two growing texts, both written through Append,
 * which moves each text's length forward. The signature's limit counts only product frames, so
 * system frames on top do not use it up.
 */
#include "crash/call_stack_hash_walker.h"

#include <cstdarg>

#include "win/format.h"

// The name list is held by reference, so it must outlive the walker.
CCallStackHashWalker::CCallStackHashWalker(const std::vector<std::u16string>& moduleNames, bool crashPath)
    : StackWalker(crashPath ? OptionsAll & ~SymUseSymSrv : OptionsAll), moduleNames_(moduleNames) {}

// After a cut, length stays at capacity - 1, so later calls have room only for the terminator.
void CCallStackHashWalker::Append(char16_t* buffer, std::size_t capacity, std::size_t& length, const char16_t* format,
                                  ...) {
    va_list args;
    va_start(args, format);
    const int written = qv::FormatWideBoundedV(buffer + length, capacity - length, format, args);
    va_end(args);
    if (written >= 0) length += static_cast<std::size_t>(written);
    else length = capacity - 1;  // cut: the buffer is full
}

void CCallStackHashWalker::OnCallstackEntry(CallstackEntryType eType, CallstackEntry& entry) {
    char16_t module[kNameLength];
    std::size_t length = 0;
    for (; entry.moduleName[length] && length < kNameLength - 1; ++length) {
        const auto c = static_cast<unsigned char>(entry.moduleName[length]);
        module[length] = static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    module[length] = u'\0';
    const std::u16string_view name(module, length);
    bool product = false;
    for (const auto& candidate : moduleNames_) product = product || candidate == name;
    // Subtracting the base makes the signature independent of the load address: offset 0x401A20
    // with base 0x400000 in "app.exe" adds "app.exe1A20".
    if (product && framesTaken_ < kSignatureFrames) {
        Append(signature_, kSignatureLength, signatureLength_, u"%s%I64X", module, entry.offset - entry.baseOfImage);
        ++framesTaken_;
    }
    Append(stackText_, kStackTextLength, stackTextLength_, u"Module: %s Offset: %I64X ", module, entry.offset);
}
