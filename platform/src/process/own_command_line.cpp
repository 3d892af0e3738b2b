// GetCommandLineW: the command line a creator of the layer handed over when
// it still splits into this process's arguments, else the arguments joined.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "proc_files.h"
#include "win/process.h"
#include "win/utf.h"

namespace {

std::u16string DetermineCommandLine() {
    std::vector<std::u16string> arguments;
    for (const std::string& argument : qv::process::detail::ReadArguments(::getpid()))
        arguments.push_back(qv::ToUtf16(argument));
    // An inherited variable meant for an ancestor does not split into our
    // arguments and is ignored.
    if (const char* handed = std::getenv(qv::process::kCommandLineVariable)) {
        std::u16string line = qv::ToUtf16(handed);
        if (qv::process::SplitCommandLine(line) == arguments) return line;
    }
    return qv::process::JoinCommandLine(arguments);
}

}  // namespace

LPWSTR GetCommandLineW() {
    static std::u16string line = DetermineCommandLine();
    return line.data();
}
