/*
 * Reads back the shell calls logged as one JSON object per line, and switches the opener variable
 * for a test, putting back its former value or its absence.
 */
#include "shell_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "win/machine.h"

namespace qv::test {

namespace {
constexpr const char* kOpenerVariable = "QV_SHELL_OPENER";
}

std::vector<ShellCall> RecordedShellCalls() {
    std::vector<ShellCall> calls;
    std::ifstream in(qv::machine::RunFolder() + "/shell_execute.jsonl");
    std::string line;
    while (std::getline(in, line)) {
        const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_discarded() || !record.is_object()) {
            ADD_FAILURE() << "unreadable shell record: " << line;
            continue;
        }
        // A missing "show" becomes -1, so it cannot pass for a recorded 0; missing texts become
        // empty.
        calls.push_back({record.value("verb", ""), record.value("file", ""), record.value("parameters", ""),
                         record.value("directory", ""), record.value("show", -1)});
    }
    return calls;
}

ScopedShellOpener::ScopedShellOpener(const char* opener) {
    // Copied before setenv, which may invalidate the pointer getenv returned; hadPrevious_ keeps
    // an empty value apart from an unset one.
    if (const char* previous = std::getenv(kOpenerVariable)) {
        previous_ = previous;
        hadPrevious_ = true;
    }
    if (opener)
        ::setenv(kOpenerVariable, opener, 1);
    else
        ::unsetenv(kOpenerVariable);
}

ScopedShellOpener::~ScopedShellOpener() {
    if (hadPrevious_)
        ::setenv(kOpenerVariable, previous_.c_str(), 1);
    else
        ::unsetenv(kOpenerVariable);
}

}  // namespace qv::test
