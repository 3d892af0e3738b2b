// GetUserNameW and the computer names: values from the system, Windows size rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "win/casefold.h"
#include "win/machine.h"
#include "win/system.h"
#include "win/utf.h"

namespace {

std::u16string SystemHostName() {
    // The array is zeroed and gethostname is told one byte less, so the last zero stays in place
    // even if a long name is cut without a terminator.
    char name[HOST_NAME_MAX + 1] = {};
    EXPECT_EQ(::gethostname(name, sizeof name - 1), 0);
    return qv::ToUtf16(name);
}

TEST(MachineNames, UserNameCountsTheTerminator) {
    const std::u16string expected = qv::ToUtf16(qv::machine::CurrentUserName());
    ASSERT_FALSE(expected.empty());
    const DWORD needed = static_cast<DWORD>(expected.size() + 1);

    WCHAR buffer[UNLEN + 1];
    DWORD size = UNLEN + 1;
    ASSERT_TRUE(GetUserNameW(buffer, &size));
    EXPECT_EQ(size, needed);
    EXPECT_EQ(std::u16string(buffer), expected);

    // The name is not empty, so needed is at least 2 and all three sizes are too small. The last
    // is the edge: room for the letters but not for the terminator.
    static const DWORD shortSizes[] = {0, 1, needed - 1};
    for (DWORD shortSize : shortSizes) {
        SCOPED_TRACE(shortSize);
        // The size is input and output at once. A refused call leaves the needed size in it, so
        // without this reset the next round would succeed.
        size = shortSize;
        SetLastError(0);
        EXPECT_FALSE(GetUserNameW(buffer, &size));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(size, needed);
    }
    size = 0;
    EXPECT_FALSE(GetUserNameW(nullptr, &size));
    EXPECT_EQ(size, needed);
    EXPECT_FALSE(GetUserNameW(buffer, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(MachineNames, ComputerNamesFollowTheHostName) {
    const std::u16string full = SystemHostName();
    // Without a dot, find gives npos and substr takes the whole name. "pc.example.test" splits
    // into "pc" and "example.test"; plain "pc" leaves the domain empty.
    const std::u16string host = full.substr(0, full.find(u'.'));
    const std::u16string domain = full.find(u'.') == std::u16string::npos ? u"" : full.substr(full.find(u'.') + 1);
    const std::u16string netbios = qv::ToUpperCase(host.substr(0, MAX_COMPUTERNAME_LENGTH));

    WCHAR buffer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(buffer, &size));
    EXPECT_EQ(std::u16string(buffer), netbios);
    EXPECT_EQ(size, netbios.size()) << "success counts without the terminator";
    EXPECT_LE(size, MAX_COMPUTERNAME_LENGTH);

    // One unit short, as the terminator has no room. The failure then reports the length plus one,
    // while the success above reported the length alone.
    size = static_cast<DWORD>(netbios.size());
    EXPECT_FALSE(GetComputerNameW(buffer, &size));
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(size, netbios.size() + 1);

    static const struct {
        COMPUTER_NAME_FORMAT format;
        const std::u16string* expected;
    } cases[] = {
        {ComputerNameNetBIOS, &netbios},         {ComputerNameDnsHostname, &host},
        {ComputerNameDnsDomain, &domain},        {ComputerNameDnsFullyQualified, &full},
        {ComputerNamePhysicalNetBIOS, &netbios}, {ComputerNamePhysicalDnsFullyQualified, &full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        WCHAR name[HOST_NAME_MAX + 1];
        // Zero is too small even for an empty domain, which still needs one unit for its
        // terminator.
        size = 0;
        EXPECT_FALSE(GetComputerNameExW(c.format, name, &size));
        EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
        EXPECT_EQ(size, c.expected->size() + 1);
        size = HOST_NAME_MAX + 1;
        ASSERT_TRUE(GetComputerNameExW(c.format, name, &size));
        EXPECT_EQ(std::u16string(name), *c.expected);
        EXPECT_EQ(size, c.expected->size());
    }
    // The buffer is ample, so only the format value, the end marker of the enumeration, can be the
    // reason for the refusal.
    size = HOST_NAME_MAX + 1;
    WCHAR name[HOST_NAME_MAX + 1];
    EXPECT_FALSE(GetComputerNameExW(ComputerNameMax, name, &size));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
