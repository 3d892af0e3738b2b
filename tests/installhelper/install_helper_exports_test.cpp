// The library's dynamic symbol table: the seven exports and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "version_strings.h"

namespace {

// Lists the defined dynamic symbols with nm and compares the complete set, so a helper function or
// template that slips into the exports fails the test just as a missing export does.
TEST(InstallHelperExports, DynamicSymbolTableHoldsExactlyTheSevenFunctions) {
    const qv::test::ProgramResult result =
        qv::test::RunProgram(QV_NM_PROGRAM, {"-D", "--defined-only", QV_INSTALL_HELPER_LIBRARY});
    ASSERT_TRUE(result.finished);
    ASSERT_TRUE(WIFEXITED(result.waitStatus) && WEXITSTATUS(result.waitStatus) == 0) << result.output;
    std::vector<std::string> symbols;
    for (const std::string& line : qv::test::SplitLines(result.output)) {
        // "<address> <type> <name>"
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        // "T" marks a global symbol in the code section. A weak or data symbol has another letter
        // and is reported with its line.
        EXPECT_EQ(type, "T") << line;
        symbols.push_back(name);
    }
    // Sorting makes the comparison independent of nm's order. The expected list must therefore
    // stay in byte order when an export is added.
    std::sort(symbols.begin(), symbols.end());
    EXPECT_EQ(symbols, (std::vector<std::string>{"InstallFinish", "InstallProgress", "InstallStart",
                                                 "IsProcessRunningA", "LogToQALog", "UninstallAll",
                                                 "WaitForTrayVisible"}))
        << result.output;
}

// Whole maps are compared, so an extra or missing entry fails too, not just a wrong value.
TEST(InstallHelperExports, CarriesTheProductVersion) {
    const std::map<std::string, std::string> expected{
        {"CompanyName", "Quorvel"},           {"FileDescription", "Install progress helper"},
        {"FileVersion", QV_PRODUCT_VERSION},  {"OriginalFilename", "libQVInstallProgressHelper.so"},
        {"ProductName", "Quorvel"},           {"ProductVersion", QV_PRODUCT_VERSION},
    };
    EXPECT_EQ(qv::test::VersionStrings(QV_INSTALL_HELPER_LIBRARY), expected);
}

}  // namespace
