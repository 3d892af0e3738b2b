// Command-line splitting: any text splits without fault, and arguments joined
// with the quoting rules split back to themselves.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_text.h"
#include "win/process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string text = qvfuzz::ToText(data, size);
    const std::vector<std::u16string> split = qv::process::SplitCommandLine(text);
    if (split.empty()) __builtin_trap();

    // Arguments taken from the text at zero units; a program name cannot hold
    // a quote or a zero, since its token knows no escapes.
    std::vector<std::u16string> arguments{u"prog"};
    std::u16string current;
    for (char16_t unit : text) {
        if (unit == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += unit;
        }
    }
    arguments.push_back(current);
    if (qv::process::SplitCommandLine(qv::process::JoinCommandLine(arguments)) != arguments) __builtin_trap();
    return 0;
}
