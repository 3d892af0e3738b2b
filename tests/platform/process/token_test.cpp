/*
 * Checks the token calls from opening a token to using it: looking up and switching privileges,
 * reading and changing the session a token carries, and building an environment block, a child
 * process and a user SID from it. Small helpers open the process's own token, enable one privilege
 * and read the session back, and they report failures through gtest while still returning a value.
 * Tests that need a certain session at the start set it in the environment before they open the
 * token, while others change it on the token afterwards. The test that opens a token also closes
 * it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "temp_machine_root.h"
#include "win/global_memory.h"
#include "win/security.h"
#include "win/utf.h"

namespace {

// The build must define the macro as the path of a helper program; the process test below runs it
// with a print command and an output file.
const std::string kHelper = QV_PROCESS_HELPER;

// Sets this process's session for the life of the object.
class SessionOverride {
public:
    // The last argument of setenv makes it replace a value that is already set.
    explicit SessionOverride(const char* session) { ::setenv(qv::process::kSessionVariable, session, 1); }
    // This removes the variable and does not put back an earlier value, so overrides must not be
    // nested: after the inner one ends, the outer one no longer applies.
    ~SessionOverride() { ::unsetenv(qv::process::kSessionVariable); }
};

// The caller owns the handle and must close it. A failed open is recorded, but the test goes on
// with a null handle, because ASSERT macros cannot be used in a function that returns a value.
HANDLE OwnToken() {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    return token;
}

// Returns the last error instead of the call's result, because AdjustTokenPrivileges also succeeds
// when the token lacks the privilege and tells this apart only by ERROR_NOT_ALL_ASSIGNED.
DWORD Enable(HANDLE token, LPCWSTR name) {
    TOKEN_PRIVILEGES privileges;
    privileges.PrivilegeCount = 1;
    EXPECT_TRUE(LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid));
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // A marker that no caller expects: if the adjust call left the last error alone on success,
    // 12345 would come back and the comparison would fail.
    SetLastError(12345);
    EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr));
    return GetLastError();
}

// Starts from 0xFFFF, which no test expects, so a call that succeeds without writing the session
// is still noticed.
DWORD SessionOf(HANDLE token) {
    DWORD session = 0xFFFF;
    DWORD length = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenSessionId, &session, sizeof(session), &length));
    EXPECT_EQ(length, sizeof(DWORD));
    return session;
}

TEST(TokenTest, PrivilegeNamesHaveTheirWindowsValues) {
    // The lower-case row shows that lookup ignores case, and the last row that a named system
    // gives an error even for a privilege that is found locally.
    const struct {
        const char16_t* system;
        const char16_t* name;
        bool found;
        DWORD value;  // the LUID, or the error
    } cases[] = {
        {nullptr, u"SeDebugPrivilege", true, 20},
        {nullptr, u"setcbprivilege", true, 7},
        {u"", u"SeShutdownPrivilege", true, 19},
        {nullptr, u"SeMadeUpPrivilege", false, ERROR_NO_SUCH_PRIVILEGE},
        {u"elsewhere", u"SeDebugPrivilege", false, 1722},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qv::ToUtf8(c.name));
        LUID luid;
        EXPECT_EQ(LookupPrivilegeValueW(c.system, c.name, &luid) != FALSE, c.found);
        // A row's value has two meanings: the low part of the LUID when the name is found,
        // otherwise the error code. The LUID is not read after a failed lookup, as nothing need
        // have been written to it.
        EXPECT_EQ(c.found ? luid.LowPart : GetLastError(), c.value);
    }
}

TEST(TokenTest, HeldPrivilegesFollowTheSession) {
    // Session 0 holds the TCB and debug privileges and session 1 does not. The shutdown row shows
    // that session 1 is not simply refused everything.
    const struct {
        const char* session;
        const char16_t* privilege;
        DWORD expected;
    } cases[] = {
        {"0", SE_TCB_NAME, ERROR_SUCCESS},
        {"0", SE_DEBUG_NAME, ERROR_SUCCESS},
        {"1", SE_TCB_NAME, ERROR_NOT_ALL_ASSIGNED},
        {"1", SE_DEBUG_NAME, ERROR_NOT_ALL_ASSIGNED},
        {"1", SE_SHUTDOWN_NAME, ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.session) + " " + qv::ToUtf8(c.privilege));
        // This must come before OwnToken, so that the token is opened with the row's session in
        // place.
        SessionOverride session(c.session);
        HANDLE token = OwnToken();
        EXPECT_EQ(Enable(token, c.privilege), c.expected);
        EXPECT_EQ(SessionOf(token), static_cast<DWORD>(std::atoi(c.session)));
        CloseHandle(token);
    }
}

TEST(TokenTest, PreviousStateReportsWhatChanged) {
    SessionOverride session("0");
    HANDLE token = OwnToken();
    ASSERT_EQ(Enable(token, SE_DEBUG_NAME), ERROR_SUCCESS);
    TOKEN_PRIVILEGES off;
    off.PrivilegeCount = 1;
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_DEBUG_NAME, &off.Privileges[0].Luid));
    off.Privileges[0].Attributes = 0;
    TOKEN_PRIVILEGES previous;
    DWORD length = 0;
    // Four bytes cannot hold the previous state, so the call fails and reports the size needed. It
    // must also change nothing: the next call still finds the privilege enabled.
    EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &off, 4, &previous, &length));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, sizeof(TOKEN_PRIVILEGES));
    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &off, sizeof(previous), &previous, &length));
    ASSERT_EQ(previous.PrivilegeCount, 1u);
    EXPECT_EQ(previous.Privileges[0].Luid.LowPart, 20u);
    EXPECT_EQ(previous.Privileges[0].Attributes, SE_PRIVILEGE_ENABLED);
    // The privilege is already off here. Since previous still holds SE_PRIVILEGE_ENABLED from the
    // call before, reading 0 shows that the entry was written again.
    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &off, sizeof(previous), &previous, &length));
    EXPECT_EQ(previous.Privileges[0].Attributes, 0u);
    EXPECT_FALSE(AdjustTokenPrivileges(nullptr, FALSE, &off, sizeof(off), nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(token);
}

TEST(TokenTest, DuplicateCarriesItsOwnSession) {
    HANDLE token = OwnToken();
    HANDLE duplicate = nullptr;
    ASSERT_TRUE(DuplicateTokenEx(token, MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary, &duplicate));
    DWORD session = 2;
    ASSERT_TRUE(SetTokenInformation(duplicate, TokenSessionId, &session, sizeof(session)));
    EXPECT_EQ(SessionOf(duplicate), 2u);
    // The original keeps session 1, the value used when no override is set, so the change to 2
    // stayed with the duplicate.
    EXPECT_EQ(SessionOf(token), 1u);
    EXPECT_FALSE(SetTokenInformation(duplicate, TokenUser, &session, sizeof(session)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(duplicate);
    CloseHandle(token);
}

// The block holds null-terminated strings back to back, closed by an empty one. For A=1, B=2 the
// first step is 3 characters plus 1 for the terminator, which lands on B. The strings are copied,
// so the result outlives the block.
std::vector<std::u16string> BlockEntries(LPVOID block) {
    std::vector<std::u16string> entries;
    for (auto* at = static_cast<const char16_t*>(block); *at != 0; at += entries.back().size() + 1)
        entries.emplace_back(at);
    return entries;
}

bool Contains(const std::vector<std::u16string>& entries, const std::u16string& entry) {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

TEST(TokenTest, EnvironmentBlockNamesTheTokensSession) {
    qv::test::TempMachineRoot root;
    ::setenv("QV_TOKEN_TEST_OTHER", "x", 1);
    HANDLE token = OwnToken();
    DWORD session = 3;
    ASSERT_TRUE(SetTokenInformation(token, TokenSessionId, &session, sizeof(session)));
    // Both modes must give the same three entries, whether or not the process's own environment is
    // inherited.
    for (BOOL inherit : {TRUE, FALSE}) {
        SCOPED_TRACE(inherit);
        LPVOID block = nullptr;
        ASSERT_TRUE(CreateEnvironmentBlock(&block, token, inherit));
        const auto entries = BlockEntries(block);
        EXPECT_TRUE(Contains(entries, u"QV_SESSION_ID=3"));
        EXPECT_TRUE(Contains(entries, u"QV_MACHINE_ROOT=" + qv::ToUtf16(root.path())));
        EXPECT_TRUE(Contains(entries, u"QV_TOKEN_TEST_OTHER=x"));  // a QV_ variable always stays
        EXPECT_TRUE(DestroyEnvironmentBlock(block));
    }
    ::unsetenv("QV_TOKEN_TEST_OTHER");
    CloseHandle(token);
}

TEST(TokenTest, ProcessAsUserStartsInTheTokensSession) {
    qv::test::TempMachineRoot root;
    const std::string output = root.path() + "/out.txt";
    HANDLE token = OwnToken();
    DWORD session = 2;
    ASSERT_TRUE(SetTokenInformation(token, TokenSessionId, &session, sizeof(session)));
    // A block that names another session does not move the child.
    const std::u16string block = std::u16string(u"QV_SESSION_ID=7") + u'\0' + u'\0';
    for (LPVOID environment : {static_cast<LPVOID>(nullptr), static_cast<LPVOID>(const_cast<char16_t*>(block.data()))}) {
        // CreateProcessAsUserW takes a writable command line, so each round builds a new string
        // and passes its own buffer.
        std::u16string line = u"\"" + qv::ToUtf16(kHelper) + u"\" print \"" + qv::ToUtf16(output) + u"\"";
        STARTUPINFOW startup;
        PROCESS_INFORMATION info;
        ASSERT_TRUE(CreateProcessAsUserW(token, nullptr, line.data(), nullptr, nullptr, FALSE,
                                         CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS | CREATE_UNICODE_ENVIRONMENT,
                                         environment, nullptr, &startup, &info));
        // The output is read only after the helper has ended, so the file is complete by then.
        ASSERT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        std::ifstream file(output);
        std::string lines[3];
        for (std::string& text : lines) std::getline(file, text);
        // The helper's third line must show 2, the token's session, in both rounds, although the
        // second block says 7.
        EXPECT_EQ(lines[2], "2");
    }
    CloseHandle(token);
}

}  // namespace

namespace {

std::u16string UserSidText(HANDLE token) {
    DWORD needed = 0;
    // The first call passes no buffer and only learns the size; the second fills a block of
    // exactly that size.
    EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> block(needed);
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, block.data(), needed, &needed));
    LPWSTR text = nullptr;
    // The SID pointer leads into the block, so the block must live until the conversion is done.
    EXPECT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(block.data())->User.Sid, &text));
    std::u16string result = text != nullptr ? text : u"";
    // The text is allocated by the conversion and must go back through LocalFree, which returns
    // null on success.
    EXPECT_EQ(LocalFree(text), nullptr);
    return result;
}

}  // namespace

TEST(TokenTest, UserSidIsALocalAccountStableAcrossMachineRoots) {
    std::u16string first;
    {
        qv::test::TempMachineRoot root;
        HANDLE token = OwnToken();
        first = UserSidText(token);
        CloseHandle(token);
    }
    // The last part of the SID is 1000 plus the Unix user id, so user 1000 gets 2000. The parts
    // before it are fixed and do not depend on the machine root.
    const std::string expected = "S-1-5-21-2751639127-1803460158-417254496-" + std::to_string(1000 + ::getuid());
    EXPECT_EQ(qv::ToUtf8(first), expected);
    qv::test::TempMachineRoot other;
    HANDLE token = OwnToken();
    EXPECT_EQ(UserSidText(token), first);
    CloseHandle(token);

    LPWSTR text = nullptr;
    SID broken{};
    // A valid SID has revision 1, so this one must be refused before any text is made.
    broken.Revision = 2;
    EXPECT_FALSE(ConvertSidToStringSidW(&broken, &text));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID));
    EXPECT_FALSE(ConvertSidToStringSidW(nullptr, &text));
}
