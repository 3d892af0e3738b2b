// Runs a program to its end and collects its output, for tests whose child is
// meant to die (crash tests). Every wait has a diagnostic limit.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qv::test {

struct ProgramResult {
    std::string output;   // standard output and standard error, interleaved
    int waitStatus = -1;  // as waitpid reports it
    bool finished = false;  // false: killed at the limit
};

// Starts `program` with `arguments` and extra "NAME=value" environment entries.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment = {},
                         std::chrono::milliseconds limit = std::chrono::seconds(60));

// The lines of a text, without their line ends.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace qv::test
