// The qvreg tool, run as a separate process against the test's machine root.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "registry_test_support.h"

// POSIX leaves it to the program to declare this. Run passes it on, so the tool starts with the
// same environment as the test.
extern char** environ;

namespace {

using namespace std::string_view_literals;
using qv::test::DwordBytes;
using qv::test::QueryValue;
using qv::test::RegistryFixture;
using qv::test::ScopedKey;
using qv::test::SetValue;
using qv::test::WideBytes;

struct ToolRun {
    // Stays -1 when the tool cannot be started, and is also -1 when a signal ended it, so neither
    // can pass for a real exit code.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class QvregTest : public RegistryFixture {
protected:
    // Runs the tool with the arguments; output goes through files in the root.
    ToolRun Run(const std::vector<std::string>& args) {
        const std::string outPath = root_.path() + "/qvreg.out";
        const std::string errPath = root_.path() + "/qvreg.err";
        // The tool writes to files and not to pipes, so it cannot block on a full pipe while Run
        // does nothing but wait for its end.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_TRUNC empties the file on each run, because a test may call Run many times with the
        // same two paths.
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // By convention the first argument is the program itself; the caller's arguments follow
        // it.
        std::vector<std::string> argvText{QVREG_PATH};
        argvText.insert(argvText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // These pointers lead into argvText, so that vector and its strings must not change until
        // the spawn call has returned.
        for (auto& arg : argvText) argv.push_back(arg.data());
        argv.push_back(nullptr);

        ToolRun run;
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, QVREG_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns its error number directly, so any value but zero means that there is
        // no child to wait for.
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << QVREG_PATH;
            return run;
        }
        int status = 0;
        // WNOHANG makes waitpid return 0 while the tool runs, so the lambda can be polled up to a
        // limit. After the limit the tool is killed and then waited for, so no zombie process is
        // left behind.
        if (!qv::test::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "qvreg did not end";
        }
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = ReadFile(outPath);
        run.err = ReadFile(errPath);
        return run;
    }
};

TEST_F(QvregTest, BadArgumentsAreRefusedWithAReason) {
    // Exit code 2 means that the arguments themselves were refused, and 1 that the registry
    // reported an error. The numeric rows sit just past the limits: 4294967296 is 2 to the power
    // 32, and 0x1 followed by sixteen zeros is 2 to the power 64.
    static const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{}, 2, "no command"},
        {{"frobnicate", "HKLM"}, 2, "unknown command \"frobnicate\""},
        {{"list"}, 2, "list needs a key"},
        {{"list", "HKXX\\SOFTWARE"}, 2, "does not start with HKLM, HKCU, HKCR or HKU"},
        {{"list", "HKLM\\SOFTWARE", "extra"}, 2, "list takes only a key"},
        {{"get", "HKLM\\SOFTWARE"}, 2, "get takes a key and a value name"},
        {{"set", "HKLM\\SOFTWARE\\Q", "v"}, 2, "set takes a key, a value name, a type and the data"},
        {{"set", "HKLM\\SOFTWARE\\Q", "v", "float", "1"}, 2, "unknown type \"float\""},
        {{"set", "HKLM\\SOFTWARE\\Q", "v", "dword", "12x"}, 2, "fits in 32 bits"},
        {{"set", "HKLM\\SOFTWARE\\Q", "v", "dword", "4294967296"}, 2, "fits in 32 bits"},
        {{"set", "HKLM\\SOFTWARE\\Q", "v", "dword", "-1"}, 2, "fits in 32 bits"},
        {{"set", "HKLM\\SOFTWARE\\Q", "v", "dword", "0x"}, 2, "fits in 32 bits"},
        {{"set", "HKLM\\SOFTWARE\\Q", "v", "dword", "1", "2"}, 2, "fits in 32 bits"},
        {{"set", "HKLM\\SOFTWARE\\Q", "v", "qword", "0x10000000000000000"}, 2, "fits in 64 bits"},
        {{"set", "HKLM\\SOFTWARE\\Q", "v", "sz"}, 2, "exactly one data argument"},
        {{"set", "HKLM\\SOFTWARE\\Q", "v", "sz", "a", "b"}, 2, "exactly one data argument"},
        {{"set", "HKLM\\SOFTWARE\\Q", "v", "multi_sz", "a", ""}, 2, "cannot hold an empty string"},
        {{"set", "HKLM\\SOFTWARE\\Q", "v", "binary", "abc"}, 2, "pairs of hex digits"},
        {{"set", "HKLM\\SOFTWARE\\Q", "v", "binary", "zz"}, 2, "takes hex digits"},
        {{"delete", "HKLM"}, 2, "a hive cannot be deleted"},
        {{"delete", "HKLM\\SOFTWARE\\Q", "a", "b"}, 2, "at most one value name"},
        {{"get", "HKLM\\SOFTWARE\\Missing", "v"}, 1, "cannot open HKEY_LOCAL_MACHINE\\SOFTWARE\\Missing: not found (error 2)"},
        {{"list", "HKLM\\\\SOFTWARE"}, 1, "bad key path (error 161)"},
        {{"delete", "HKCU\\Software\\Missing"}, 1, "not found"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& arg : c.args) shown += " '" + arg + "'";
        SCOPED_TRACE("qvreg" + shown);
        const ToolRun run = Run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The reason belongs on standard error only, so that a script reading standard output gets
        // nothing from a failed command.
        EXPECT_EQ(run.out, "");
    }
    // Nothing was written by the refused commands.
    ScopedKey key;
    // The set rows above all aim at this key. A set that is accepted creates its key, as the next
    // test shows, so a missing key means that they stopped before touching the registry.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Q", 0, KEY_READ, key.out()), ERROR_FILE_NOT_FOUND);

    const ToolRun help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: qvreg list <KEY>"), std::string::npos);
}

TEST_F(QvregTest, SetStoresTheBytesWindowsStores) {
    // The data column holds the arguments after the value name, starting with the type, which is
    // accepted in either case and with the REG_ prefix. Numbers are stored low byte first, so
    // 0x0102030405060708 becomes 8, 7, 6 and so on down to 1. Binary arguments are joined: 00ff
    // and 10 give three bytes. The strings a and bc give a, null, b, c and two nulls, which is 12
    // bytes.
    static const struct {
        std::vector<std::string> data;
        DWORD type;
        std::vector<BYTE> bytes;
    } cases[] = {
        {{"sz", "Quorvel \xc3\xa9"}, REG_SZ, WideBytes(u"Quorvel \u00e9")},
        {{"SZ", ""}, REG_SZ, WideBytes(u"")},
        {{"expand_sz", "%TEMP%\\x"}, REG_EXPAND_SZ, WideBytes(u"%TEMP%\\x")},
        {{"multi_sz", "a", "bc"}, REG_MULTI_SZ, WideBytes(u"a\0bc"sv, 2)},
        {{"multi_sz"}, REG_MULTI_SZ, WideBytes(u"")},
        {{"dword", "0x11"}, REG_DWORD, DwordBytes(0x11)},
        {{"REG_DWORD", "4294967295"}, REG_DWORD, DwordBytes(0xFFFFFFFF)},
        {{"qword", "0x0102030405060708"}, REG_QWORD, {8, 7, 6, 5, 4, 3, 2, 1}},
        {{"qword", "18446744073709551615"}, REG_QWORD, std::vector<BYTE>(8, 0xFF)},
        {{"binary", "00ff", "10"}, REG_BINARY, {0x00, 0xFF, 0x10}},
        {{"binary"}, REG_BINARY, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data[0]);
        // Each row writes the same value of the same key, so a row must also replace the type and
        // length that the row before it left there.
        std::vector<std::string> args{"set", "HKLM\\SOFTWARE\\Quorvel\\Log", "Value"};
        args.insert(args.end(), c.data.begin(), c.data.end());
        const ToolRun run = Run(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The result is read back through the registry calls and not through the tool, so a
        // mistake that set and get share cannot hide.
        ScopedKey key;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Log", 0, KEY_READ, key.out()), ERROR_SUCCESS);
        DWORD type = 0;
        std::vector<BYTE> data;
        EXPECT_EQ(QueryValue(key.get(), u"Value", &type, &data), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(data, c.bytes);
    }
}

TEST_F(QvregTest, ListShowsValuesThenSubKeys) {
    // As the demo does it.
    ASSERT_EQ(Run({"set", "HKLM\\SOFTWARE\\Quorvel\\Log", "Destination", "dword", "0x11"}).exitCode, 0);
    ScopedKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Log", 0, KEY_ALL_ACCESS, key.out()),
              ERROR_SUCCESS);
    ASSERT_EQ(SetValue(key.get(), u"RemoteIpAddress", REG_SZ, WideBytes(u"127.0.0.1")), ERROR_SUCCESS);
    // A null name sets the default value, which the listing shows as (default).
    ASSERT_EQ(SetValue(key.get(), nullptr, REG_MULTI_SZ, WideBytes(u"a\0b c"sv, 2)), ERROR_SUCCESS);
    ASSERT_EQ(SetValue(key.get(), u"Q", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}), ERROR_SUCCESS);
    ASSERT_EQ(SetValue(key.get(), u"Blob", REG_BINARY, {0xDE, 0xAD}), ERROR_SUCCESS);
    ScopedKey sub;
    Create(key.get(), u"Rotation", &sub);

    // The hive is given in short form and lower case, but the heading must show its full name.
    const ToolRun run = Run({"list", "hklm\\SOFTWARE\\Quorvel\\Log"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Values appear in the order they were set, not sorted. The name column is as wide as its
    // longest entry, RemoteIpAddress with 15 characters, plus two spaces. Numbers are shown in hex
    // and decimal, and a sub-key is marked by a trailing backslash.
    EXPECT_EQ(run.out,
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvel\\Log\n"
              "  Destination      REG_DWORD     0x00000011 (17)\n"
              "  RemoteIpAddress  REG_SZ        \"127.0.0.1\"\n"
              "  (default)        REG_MULTI_SZ  \"a\" \"b c\"\n"
              "  Q                REG_QWORD     0x0000000000000001 (1)\n"
              "  Blob             REG_BINARY    de ad\n"
              "  Rotation\\\n");

    const ToolRun hive = Run({"list", "HKEY_LOCAL_MACHINE"});
    EXPECT_EQ(hive.exitCode, 0);
    // Only the direct sub-key is listed; Quorvel and Log below it are not.
    EXPECT_EQ(hive.out, "HKEY_LOCAL_MACHINE\n  SOFTWARE\\\n");
}

TEST_F(QvregTest, GetPrintsTheDataAsSetTakesIt) {
    ScopedKey key;
    Create(HKEY_CURRENT_USER, u"Software\\Quorvel\\Tray", &key);
    ASSERT_EQ(SetValue(key.get(), u"TrayExitMessage", REG_DWORD, DwordBytes(1)), ERROR_SUCCESS);
    ASSERT_EQ(SetValue(key.get(), u"List", REG_MULTI_SZ, WideBytes(u"one\0two"sv, 2)), ERROR_SUCCESS);
    ASSERT_EQ(SetValue(key.get(), u"Bytes", REG_BINARY, {0x0A, 0xFF}), ERROR_SUCCESS);
    ASSERT_EQ(SetValue(key.get(), nullptr, REG_SZ, WideBytes(u"default text")), ERROR_SUCCESS);
    // The second row finds the value with other casing, and an empty name selects the default
    // value. Unlike list, get prints bare data: no quotes, one string per line, and hex digits
    // without spaces, so 0A FF comes out as 0aff.
    static const struct {
        const char* name;
        const char* out;
    } cases[] = {
        {"TrayExitMessage", "1\n"},
        {"traYexitmessage", "1\n"},
        {"List", "one\ntwo\n"},
        {"Bytes", "0aff\n"},
        {"", "default text\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = Run({"get", "HKEY_CURRENT_USER\\Software\\Quorvel\\Tray", c.name});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
}

TEST_F(QvregTest, DeleteRemovesAValueOrAWholeKey) {
    ScopedKey key;
    // One call creates the missing keys along the path. The handle to the deepest key stays open,
    // to observe the deletes that the tool makes from another process.
    Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Log\\Deep\\Deeper", &key);
    ASSERT_EQ(SetValue(key.get(), u"V", REG_DWORD, DwordBytes(1)), ERROR_SUCCESS);
    ASSERT_EQ(SetValue(key.get(), u"W", REG_DWORD, DwordBytes(2)), ERROR_SUCCESS);

    EXPECT_EQ(Run({"delete", "HKLM\\SOFTWARE\\Quorvel\\Log\\Deep\\Deeper", "V"}).exitCode, 0);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key.get(), u"V", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // The neighbouring value must survive, which shows that a value name limits the delete to that
    // value.
    EXPECT_EQ(RegQueryValueExW(key.get(), u"W", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    // Deleting the same value again is a registry error, so it exits with 1 and not with 2.
    const ToolRun again = Run({"delete", "HKLM\\SOFTWARE\\Quorvel\\Log\\Deep\\Deeper", "V"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("not found"), std::string::npos);

    // Without a value name the whole key goes, including Deep and Deeper below it. The trailing
    // backslash in the path is accepted.
    EXPECT_EQ(Run({"delete", "HKLM\\SOFTWARE\\Quorvel\\Log\\"}).exitCode, 0);
    // The handle was opened before the delete and now points to a key that is gone, which is
    // reported differently from a value that is missing in a living key.
    EXPECT_EQ(RegQueryValueExW(key.get(), u"W", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    ScopedKey parent;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel", 0, KEY_READ, parent.out()), ERROR_SUCCESS);
    ScopedKey gone;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Log", 0, KEY_READ, gone.out()),
              ERROR_FILE_NOT_FOUND);
}

}  // namespace
