/*
 * Runs ShellExecuteW against different openers and checks its return value together with what the
 * opener received. The "record" opener starts nothing visible here and is read back through
 * RecordedShellCalls, while the last test starts a real script. In each test the TempMachineRoot
 * is created before the ScopedShellOpener, so the opener is taken down first.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell_record.h"
#include "temp_machine_root.h"
#include "win/shell.h"

namespace {

// ShellExecuteW returns an integer dressed as a handle: above 32 means success, 32 or less is an
// error code such as SE_ERR_FNF.
INT_PTR Result(HINSTANCE value) { return reinterpret_cast<INT_PTR>(value); }

TEST(ShellExecute, RecordsEachCallInOrder) {
    qv::test::TempMachineRoot root;
    qv::test::ScopedShellOpener opener("record");
    const struct {
        const char16_t* verb;
        const char16_t* file;
        const char16_t* parameters;
        const char16_t* directory;
        int show;
        qv::test::ShellCall expected;
    } cases[] = {
        {u"open", u"https://example.test/a?b=1", nullptr, nullptr, SW_SHOWNORMAL,
         {"open", "https://example.test/a?b=1", "", "", SW_SHOWNORMAL}},
        {u"open", u"/usr/bin/browser", u"\"https://example.test/\"", u"/tmp", SW_SHOW,
         {"open", "/usr/bin/browser", "\"https://example.test/\"", "/tmp", SW_SHOW}},
        {nullptr, u"C:\\Program Files\\x.exe", u"tab\there\nline \\ back", nullptr, SW_HIDE,
         {"", "C:\\Program Files\\x.exe", "tab\there\nline \\ back", "", SW_HIDE}},
        {u"print", u"\u00e9t\u00e9.txt", nullptr, nullptr, SW_SHOW, {"print", "\xc3\xa9t\xc3\xa9.txt", "", "", SW_SHOW}},
    };
    // Comparing the whole list at the end also catches a missing, doubled or reordered call, which
    // a check per call could miss.
    std::vector<qv::test::ShellCall> expected;
    for (const auto& c : cases) {
        EXPECT_GT(Result(ShellExecuteW(nullptr, c.verb, c.file, c.parameters, c.directory, c.show)), 32);
        expected.push_back(c.expected);
    }
    EXPECT_EQ(qv::test::RecordedShellCalls(), expected);
}

TEST(ShellExecute, RefusesWhatItCannotOpen) {
    qv::test::TempMachineRoot root;
    const struct {
        const char* opener;
        const char16_t* file;
        INT_PTR expected;
    } cases[] = {
        {nullptr, u"https://example.test/", SE_ERR_NOASSOC},
        {"", u"https://example.test/", SE_ERR_NOASSOC},
        {"record", nullptr, SE_ERR_FNF},
        {"record", u"", SE_ERR_FNF},
        {"/nonexistent/opener", u"https://example.test/", SE_ERR_FNF},
    };
    for (const auto& c : cases) {
        // Built inside the loop, so one row's opener is gone before the next row installs its own.
        qv::test::ScopedShellOpener opener(c.opener);
        EXPECT_EQ(Result(ShellExecuteW(nullptr, u"open", c.file, nullptr, nullptr, SW_SHOW)), c.expected)
            << (c.opener ? c.opener : "(no opener)");
    }
    // Covers the two "record" rows as well: a call refused for its null or empty file must leave
    // no record.
    EXPECT_TRUE(qv::test::RecordedShellCalls().empty());
}

TEST(ShellExecute, StartsTheOpenerWithTheCallsArguments) {
    qv::test::TempMachineRoot root;
    const std::filesystem::path folder(root.path());
    const std::filesystem::path script = folder / "opener.sh";
    const std::filesystem::path output = folder / "opener.out";
    {
        // The inner block closes the stream before the script is started; Linux refuses to execute
        // a file that is still open for writing.
        std::ofstream out(script);
        // The script writes to a ".part" file and then renames it, so the output name appears only
        // once its content is complete.
        out << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"" << output.string() << ".part\"\n"
            << "mv \"" << output.string() << ".part\" \"" << output.string() << "\"\n";
    }
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    qv::test::ScopedShellOpener opener(script.c_str());

    EXPECT_GT(Result(ShellExecuteW(nullptr, u"open", u"/usr/bin/browser", u"\"https://example.test/ a\"", nullptr,
                                   SW_SHOW)),
              32);
    // The script runs in its own process and may still be busy when ShellExecuteW returns, hence
    // the wait for the renamed file.
    ASSERT_TRUE(qv::test::WaitUntil([&] { return std::filesystem::exists(output); }));
    std::ifstream in(output);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Five arguments arrive in a fixed order. The parameters stay one argument with quotes and
    // blank intact, the null directory becomes an empty one, and SW_SHOW arrives as the decimal 5.
    const std::vector<std::string> expected = {"[open]", "[/usr/bin/browser]", "[\"https://example.test/ a\"]", "[]",
                                               "[5]"};
    EXPECT_EQ(lines, expected);
}

}  // namespace
