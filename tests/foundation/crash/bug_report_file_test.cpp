// A bug report written without a dump: named by the program, the time and a
// process-wide counter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "crash/crash_report.h"
#include "temp_machine_root.h"

namespace {

namespace fs = std::filesystem;

// Writes one report with an exception and one without, both without a dump name, and expects two
// files that differ in their final number. The numbers 1 and 2 require that nothing else in this
// process has written such a report before.
TEST(BugReportFileTest, WithoutADumpTheReportIsNumberedByTheProcess) {
    qv::test::TempMachineRoot root;
    CONTEXT context;
    // Captures the real registers, so the report describes a stack that exists.
    RtlCaptureContext(&context);
    EXCEPTION_RECORD record;
    record.ExceptionCode = EXCEPTION_INT_DIVIDE_BY_ZERO;
    record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
    EXCEPTION_POINTERS pointers{&record, &context};
    WriteBugReport(u"", &pointers);
    WriteBugReport(u"", nullptr);

    const fs::path folder = fs::path(root.path()) / "ProgramData" / "Quorvel" / "BugReports";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, and sorting makes the run repeatable.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    // The greedy digits give back one character, so the group captures the last digit, the
    // counter, and the digits before it are the time.
    const std::regex pattern("BR_foundation_bug_report_file_test_[0-9]+([12])\\.xml");
    std::smatch first, second;
    ASSERT_TRUE(std::regex_match(names[0], first, pattern)) << names[0];
    ASSERT_TRUE(std::regex_match(names[1], second, pattern)) << names[1];
    EXPECT_NE(first[1], second[1]);

    for (const auto& name : names) {
        std::ifstream in(folder / name, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        const std::string xml = content.str();
        // The file is recognised by its content, as the sorted position does not say which call
        // wrote it.
        const bool withException = xml.find("EXCEPTION_INT_DIVIDE_BY_ZERO") != std::string::npos;
        if (!withException) {
            EXPECT_NE(xml.find("Message=\"Unknown\" Code=\"Unknown\""), std::string::npos) << xml;
        } else {
            EXPECT_NE(xml.find("Hash=\"foundation_bug_report_file_test"), std::string::npos) << xml;
        }
    }
}

}  // namespace
