// The walker of crash reports: a short signature of the first three frames
// that lie in the product's own modules ("<module><offset>" each), and a text
// of every frame. Both texts live in fixed buffers (no heap on the crash
// path); a text that would not fit is cut.
#pragma once

#include <string_view>
#include <vector>

#include "crash/stack_walker.h"

class CCallStackHashWalker : public StackWalker {
public:
    static constexpr int kSignatureFrames = 3;
    static constexpr std::size_t kSignatureLength = 512;
    static constexpr std::size_t kStackTextLength = 16 * 1024;

    // `moduleNames`: lower-case module names whose frames enter the signature.
    // `crashPath` leaves the symbol server out of the options.
    explicit CCallStackHashWalker(const std::vector<std::u16string>& moduleNames, bool crashPath = true);

    std::u16string_view Signature() const { return {signature_, signatureLength_}; }
    std::u16string_view StackText() const { return {stackText_, stackTextLength_}; }

protected:
    void OnCallstackEntry(CallstackEntryType eType, CallstackEntry& entry) override;

private:
    void Append(char16_t* buffer, std::size_t capacity, std::size_t& length, const char16_t* format, ...);

    const std::vector<std::u16string>& moduleNames_;
    DWORD framesTaken_ = 0;
    char16_t signature_[kSignatureLength] = {};
    std::size_t signatureLength_ = 0;
    char16_t stackText_[kStackTextLength] = {};
    std::size_t stackTextLength_ = 0;
};
