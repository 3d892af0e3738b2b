// The tour's report: what happened, step by step, where the pictures and logs
// are, and how to change the tour. Written as Markdown beside the pictures.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tour_runner.h"

namespace qv::tour {

struct ReportFacts {
    std::string tourFile;
    bool completed = false;
    std::vector<std::string> killed;  // processes that had to be killed at the end
    std::filesystem::path output;
    std::filesystem::path machineRoot;
};

std::string ReportText(const std::vector<Chapter>& chapters, const ReportFacts& facts);

}  // namespace qv::tour
