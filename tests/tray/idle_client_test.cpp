// The idle client on the manual clock: when the user counts as idle, the
// quiet time after a resume, and stand-by kept as a flag, so an unmatched
// resume or a second stand-by does no harm and a stop never waits for good.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capturing_interop.h"
#include "core/idle_client.h"
#include "remoting/objects/idl_object_wrapper.h"
#include "win/clock.h"
#include "win/input.h"
#include "win/process.h"

namespace {

using IdleClient = CQVIDLObject<CQVIdleClient>;

class IdleClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv::input::ResetInputState();
        ASSERT_EQ(IdleClient::CreateInstance(&client), S_OK);
        client->AddRef();
        ASSERT_EQ(client->Attach(static_cast<IQVInterop*>(&interop), u"local", u"IdleClient_1"), S_OK);
        ASSERT_EQ(client->Start(), S_OK);
        // The first report, then the poll thread waits for its second.
        ASSERT_TRUE(clock.WaitForWaiters(1));
    }
    void TearDown() override {
        client->Stop();
        client->Uninitialize();
        client->Release();
    }

    // Moves time on and lets the poll that falls due run to its end.
    void Advance(DWORD milliseconds) {
        clock.Advance(milliseconds);
        ASSERT_TRUE(clock.WaitForWaiters(1));
    }

    // What the client saved, as the values' texts in order.
    std::vector<std::string> Reports() {
        std::vector<std::string> reports;
        const std::string name = "\"valueName\":\"" + std::to_string(GetCurrentProcessId()) + "\"";
        for (const auto& sent : interop.Sends()) {
            EXPECT_EQ(sent.method, "DataSaveValue");
            EXPECT_EQ(sent.object, "DataRepository");
            EXPECT_NE(sent.parameters.find(R"("IdleClient_1"~""["client_idle_states"]~"")"), std::string::npos)
                << sent.parameters;
            EXPECT_NE(sent.parameters.find(name), std::string::npos) << sent.parameters;
            reports.push_back(sent.parameters.find(R"("values":["true"])") != std::string::npos ? "idle" : "active");
        }
        return reports;
    }

    qv::clock::ManualClock clock;
    qv::test::CapturingInterop interop;
    IdleClient* client = nullptr;
};

TEST_F(IdleClientTest, IdleAfterMoreThanFifteenMinutesWithoutInput) {
    // Polls come every second from the client's start; the input lands
    // `offset` ms into such a second.
    const struct {
        DWORD offset;
        DWORD beforeThreshold;  // advance to the last poll that changes nothing
        bool idleThen;
    } cases[] = {
        {0, 900000, false},   // exactly 900000 ms without input
        {999, 900000, false}, // 899001
    };
    for (const auto& row : cases) {
        Advance(row.offset);
        qv::input::NoteUserInput();
        Advance(row.beforeThreshold - row.offset);
        EXPECT_EQ(client->IsIdle(), row.idleThen) << row.offset;
        Advance(1000);  // 901000, or 900001 when the input came 999 ms into the second
        EXPECT_TRUE(client->IsIdle()) << row.offset;
        qv::input::NoteUserInput();
        Advance(1000);
        EXPECT_FALSE(client->IsIdle()) << row.offset;
    }
    EXPECT_EQ(Reports(), (std::vector<std::string>{"active", "idle", "active", "idle", "active"}));
}

TEST_F(IdleClientTest, NothingIsReportedSoonAfterAResume) {
    Advance(1000000);
    ASSERT_TRUE(client->IsIdle());
    qv::input::NoteUserInput();
    Advance(1000);
    ASSERT_FALSE(client->IsIdle());

    // Asleep: polls change nothing, however long.
    EXPECT_EQ(client->OnStandByInitiated(), S_OK);
    EXPECT_EQ(client->OnStandByInitiated(), S_OK);
    Advance(2000000);
    EXPECT_FALSE(client->IsIdle());
    EXPECT_EQ(client->OnStandByResume(), S_OK);
    Advance(59000);
    EXPECT_FALSE(client->IsIdle()) << "59 s after the resume";
    Advance(1000);
    EXPECT_FALSE(client->IsIdle()) << "60 s after the resume";
    Advance(1000);
    EXPECT_TRUE(client->IsIdle()) << "61 s after the resume";

    // A resume with no stand-by before it is harmless, and so is a stop.
    EXPECT_EQ(client->OnStandByResume(), S_OK);
    qv::input::NoteUserInput();
    Advance(1000);
    EXPECT_FALSE(client->IsIdle());
    EXPECT_EQ(Reports(), (std::vector<std::string>{"active", "idle", "active", "idle", "active"}));
}

}  // namespace
