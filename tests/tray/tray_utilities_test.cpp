// The tray's static helpers: font scaling by the screen's DPI, starting the
// main user interface, the user's SID, and repository data in the log
// (always as data, never as a format).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/tray_utilities.h"
#include "log_test_support.h"
#include "logging/log_test_hooks.h"
#include "logging/qv_log.h"
#include "temp_machine_root.h"
#include "win/desktop.h"
#include "win/registry.h"
#include "win/utf.h"

namespace {

// The expected size is points * 96 / dpiX: 8 points at 120 give 6.4, and 12 at 144 give 8. The
// last row raises dpiY alone and the size stays 9, so the vertical resolution has no part in it.
TEST(TrayUtilities, FontSizeFollowsTheHorizontalResolution) {
    const struct {
        int dpiX, dpiY;
        float points, scaled;
    } cases[] = {
        {96, 96, 8.0f, 8.0f}, {120, 120, 8.0f, 6.4f}, {144, 96, 12.0f, 8.0f}, {96, 144, 9.0f, 9.0f},
    };
    for (const auto& row : cases) {
        // Starts from the current settings, so the two DPI values are all that changes.
        qv::desktop::DesktopSettings settings = qv::desktop::Settings();
        settings.dpiX = row.dpiX;
        settings.dpiY = row.dpiY;
        ASSERT_TRUE(qv::desktop::SetSettings(settings));
        EXPECT_FLOAT_EQ(CQVTrayUtilities::ScaleFontSize(row.points), row.scaled) << row.dpiX << "x" << row.dpiY;
    }
    // Puts the settings back so the last row's DPI doesn't carry over into later tests.
    qv::desktop::ResetSettings();
}

TEST(TrayUtilities, MainInterfaceMissingBesideTheProgramAnswersFileNotFound) {
    qv::test::TempMachineRoot root;
    // The result is the Win32 error code itself and not an HRESULT, hence the comparison with the
    // bare constant.
    EXPECT_EQ(CQVTrayUtilities::LoadMainUI(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(TrayUtilities, UserSidIsTheLocalAccountsText) {
    qv::test::TempMachineRoot root;
    const std::string sid = qv::ToUtf8(CQVTrayUtilities::GetUserSID().GetString());
    // The last part of the SID is 1000 plus the user id, so user id 1000 gives 2000. The parts
    // before it are the same for all users.
    EXPECT_EQ(sid, "S-1-5-21-2751639127-1803460158-417254496-" + std::to_string(1000 + ::getuid()));
}

// Runs each test with a started logger whose records are collected in memory. A test writes its
// log lines first and calls Messages last, since that stops the logger; TearDown then rearms
// initialization for the next test.
class TrayUtilitiesLog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(qv::logtest::SetDword(HKEY_LOCAL_MACHINE, qv::logtest::kLogKey, u"Destination", 0));
        ASSERT_TRUE(qv::logtest::SetDword(HKEY_LOCAL_MACHINE, qv::logtest::kLogKey, u"Level", 0x1F));
        ASSERT_EQ(CQVLog::Initialize(0, 0, 0, 1, 0xF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, nullptr, TRUE, nullptr), S_OK);
    }
    void TearDown() override { qv::log::testing::RearmInitialize(); }

    // Every DEBUG message written, once the logger has stopped.
    std::vector<std::string> Messages() {
        // Stopped before the records are read, so no line can still be on its way when the list is
        // compared.
        EXPECT_EQ(CQVLog::Shutdown(), S_OK);
        std::vector<std::string> messages;
        for (const auto& record : records.Records()) {
            // Records of other levels are left out, so they can't upset the exact comparison in
            // the test.
            if (record.level == QV_LOG_DEBUG) messages.push_back(qv::ToUtf8(record.message));
        }
        return messages;
    }

    qv::test::TempMachineRoot root;
    qv::logtest::RecordCollector records;
};

// An empty `texts` gives a value with a name and no data, which is logged as the name, "=" and a
// space.
qvidl_framework::DataValue Value(const char16_t* name, std::vector<const char16_t*> texts) {
    qvidl_framework::DataValue value;
    value.valueName = name;
    for (const char16_t* text : texts) value.values.AddTail(CStringW(text));
    return value;
}

// Conversions such as %s and %n stand in a value's name, its data and a path. Used as a format,
// they would read or write through arguments that don't exist; the expected lines show them
// unchanged.
TEST_F(TrayUtilitiesLog, RepositoryDataIsLoggedAsData) {
    const qvidl_framework::DataValue empty = Value(u"Empty", {});
    const qvidl_framework::DataValue tricky = Value(u"Name%s", {u"%n%s%d", u"two"});
    qvidl_framework::DataValuePackage package;
    package.path.AddTail(CStringW(u"TrayControl"));
    package.path.AddTail(CStringW(u"user%s"));
    package.sequence = 42;
    package.dataValues.AddTail(tricky);
    CQVSerializableList<qvidl_framework::DataValuePackage> packages;
    packages.AddTail(package);
    // A package with no path, sequence or values still gets its line: the four spaces of indent,
    // nothing for the path, then " (0)".
    packages.AddTail(qvidl_framework::DataValuePackage());

    CQVTrayUtilities::LogDataValue(&empty, u"");
    CQVTrayUtilities::LogDataValue(&tricky, u"> ");
    // These three calls with null add no line: "none" does not occur in the expected messages, and
    // there is one "Container has" line.
    CQVTrayUtilities::LogDataValue(nullptr, u"none");
    CQVTrayUtilities::LogDataPackage(nullptr, u"none");
    CQVTrayUtilities::LogDataPackages(nullptr);
    CQVTrayUtilities::LogDataPackages(&packages);

    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Empty= ",
                              "> Name%s= %n%s%d; two; ",
                              "Container has 2 packages.",
                              "    TrayControl/user%s/ (42)",
                              "        Name%s= %n%s%d; two; ",
                              "     (0)",
                          }));
}

}  // namespace
