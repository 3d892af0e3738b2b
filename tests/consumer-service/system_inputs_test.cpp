// What a scenario or the control socket gives the service to publish or
// broadcast: long-operation records and the system's broadcasts, read from
// their JSON forms.
#include <gtest/gtest.h>

#include "long_operations.h"
#include "system_broadcasts.h"
#include "win/utf.h"
#include "win/window.h"

namespace {

// Checks how a JSON object becomes a method name, a message and its two parameters. The key picks
// the kind of broadcast, and its value, a known word or a number, becomes wParam: "suspend" gives
// 4, "resume" gives 18 and the number 10 passes unchanged. A session's id goes into lParam, 3 when
// given as 3 and 1 when left out. An unknown word, an unknown key and a negative session number
// are refused.
TEST(SystemInputs, BroadcastsByName) {
    const struct {
        const char* json;
        bool ok;
        std::string method;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    } cases[] = {
        {R"({"power":"suspend"})", true, "PowerBroadcast", WM_POWERBROADCAST, 4, 0},
        {R"({"power":"resume"})", true, "PowerBroadcast", WM_POWERBROADCAST, 18, 0},
        {R"({"power":10})", true, "PowerBroadcast", WM_POWERBROADCAST, 10, 0},
        {R"({"power":"sleep"})", false, "", 0, 0, 0},
        {R"({"session":"lock","id":3})", true, "SessionChange", 0x02B1, 7, 3},
        {R"({"session":"unlock"})", true, "SessionChange", 0x02B1, 8, 1},
        {R"({"session":"logon"})", true, "SessionChange", 0x02B1, 5, 1},
        {R"({"session":"logoff"})", true, "SessionChange", 0x02B1, 6, 1},
        {R"({"session":-1})", false, "", 0, 0, 0},
        {R"({"user":"changed"})", true, "UserChanged", WM_USERCHANGED, 0, 0},
        {R"({"weather":"rain"})", false, "", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Fresh for each row, so an error text left by one refused row cannot satisfy the check of
        // the next.
        qv::consumer::SystemBroadcast broadcast;
        std::string error;
        ASSERT_EQ(qv::consumer::ReadSystemBroadcast(nlohmann::json::parse(c.json), broadcast, error), c.ok);
        // A refused row must explain itself. Its remaining columns are fillers and are not
        // compared.
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(broadcast.method, c.method);
        EXPECT_EQ(broadcast.message, c.message);
        EXPECT_EQ(broadcast.wParam, c.wParam);
        EXPECT_EQ(broadcast.lParam, c.lParam);
    }
}

// The JSON names no path, so the reader itself must supply the three components. The record
// travels as one string inside an ordinary data value.
TEST(SystemInputs, ALongOperationIsItsRecordAsTextUnderItsPath) {
    qv::consumer::RepositoryPath path;
    qvidl_framework::DataValue value;
    std::string error;
    ASSERT_TRUE(qv::consumer::ReadLongOperation(
        nlohmann::json::parse(
            R"({"value":"Scan","versionToken":3,"operation":{"providerId":"antimalware","state":2,"operationData":["a","b"]}})"),
        path, value, error));
    EXPECT_EQ(path, (qv::consumer::RepositoryPath{u"Framework", u"LongOperationData", u"LongOperations"}));
    EXPECT_EQ(std::u16string(value.valueName.GetString()), u"Scan");
    EXPECT_EQ(value.versionToken, 3);
    // Asserted, not just expected, because GetHead below needs an element.
    ASSERT_EQ(value.values.GetCount(), 1u);
    qvidl_framework::QVLongOperation operation;
    // The text is read back into a record and compared by field, so the test does not depend on
    // the exact form of the text.
    ASSERT_TRUE(SUCCEEDED(operation.UnserializeFromString(value.values.GetHead().GetString())));
    EXPECT_EQ(std::u16string(operation.providerId.GetString()), u"antimalware");
    EXPECT_EQ(static_cast<INT>(operation.state), 2);
    EXPECT_EQ(operation.operationData.GetCount(), 2u);

    // The operation is present but "value" is not, and without it the record would have no name to
    // be stored under.
    EXPECT_FALSE(qv::consumer::ReadLongOperation(nlohmann::json::parse(R"({"operation":{}})"), path, value, error));
    EXPECT_EQ(error, "a long operation needs a value name");
}

}  // namespace
