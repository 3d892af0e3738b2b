// The pieces behind the exports, in process: the installation-state and
// repository receivers, the installer's text conversion and the bounded
// wait for the service.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "data_receiver.h"
#include "install_receiver.h"
#include "installer_text.h"
#include "service_wait.h"
#include "win/clock.h"
#include "win/stringconv.h"
#include "win/utf.h"

namespace {

using qvidl_framework::DataValue;
using qvidl_framework::DataValuePackage;

// Feeds a fresh receiver the states in order. The first only confirms the subscription, so {12}
// finishes nothing, while {0, 11, 12} finishes. The latest terminal state decides: {0, 13, 12}
// ends without a restart needed. The failure states set the restart flag as well, so a caller has
// to look at Failed before RebootNeeded.
TEST(InstallReceiver, FlagsFollowTheStatesAfterTheConfirmation) {
    static const struct {
        const char* name;
        std::vector<INT> states;  // the first confirms the subscription
        bool finished, rebootNeeded, failed;
    } cases[] = {
        {"confirmation only, even of a terminal state", {12}, false, false, false},
        {"uninstalled", {0, 11, 12}, true, false, false},
        {"uninstalled needing a restart", {0, 13}, true, true, false},
        {"a later 12 clears the restart", {0, 13, 12}, true, false, false},
        {"failed after uninstalling", {0, 11, 24}, true, true, true},
        {"failed before uninstalling", {0, 14}, true, true, true},
        {"other failure states", {0, 15}, true, true, true},
        {"state 17", {0, 17}, true, true, true},
        {"state 23", {0, 23}, true, true, true},
        {"non-terminal states", {0, 11, 1, 9, 16, 25}, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CInstallReceiver receiver;
        for (INT state : c.states) EXPECT_EQ(receiver.OnInstallationStateChange(&state, nullptr, nullptr, nullptr), S_OK);
        EXPECT_TRUE(receiver.Subscribed());
        EXPECT_EQ(receiver.Finished(), c.finished);
        EXPECT_EQ(receiver.RebootNeeded(), c.rebootNeeded);
        EXPECT_EQ(receiver.Failed(), c.failed);
        // The flag behind the pointer must agree with Finished, as 1 or 0.
        EXPECT_EQ(*receiver.FinishedFlag(), c.finished ? 1u : 0u);
    }
}

// The first call stands where the confirmation would be and the second where a state change would
// be, so a null state is tried in both positions.
TEST(InstallReceiver, ProgressAndNullArgumentsAreHarmless) {
    CInstallReceiver receiver;
    EXPECT_EQ(receiver.OnInstallationStateChange(nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(receiver.OnInstallationStateChange(nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_FALSE(receiver.Finished());
    EXPECT_EQ(receiver.OnInstallationProgress(nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
}

// Builds one package as the repository would deliver it. A null name gives a path with no value at
// all, while a name without texts gives a value whose list is empty. The receiver must treat both
// as not found.
DataValuePackage Package(std::initializer_list<const char16_t*> path, const char16_t* name,
                         std::initializer_list<const char16_t*> texts) {
    DataValuePackage package;
    for (const char16_t* component : path) package.path.AddTail(CStringW(component));
    if (name != nullptr) {
        DataValue value;
        value.valueName = name;
        for (const char16_t* text : texts) value.values.AddTail(CStringW(text));
        package.dataValues.AddTail(value);
    }
    return package;
}

// The name and the path must both match exactly, including letter case, and the value must carry
// at least one text, whatever it says: "false" counts. The last case shows that a package that
// does not match does not end the search through the list.
TEST(DataReceiver, FindsTheValueOnlyWithTextUnderItsExactPath) {
    static const struct {
        const char* name;
        std::vector<DataValuePackage> packages;
        bool found;
    } cases[] = {
        {"false is a report", {Package({u"TrayVisible"}, u"TrayVisible", {u"false"})}, true},
        {"true", {Package({u"TrayVisible"}, u"TrayVisible", {u"true"})}, true},
        {"an empty list", {Package({u"TrayVisible"}, u"TrayVisible", {})}, false},
        {"no value", {Package({u"TrayVisible"}, nullptr, {})}, false},
        {"another name", {Package({u"TrayVisible"}, u"trayvisible", {u"true"})}, false},
        {"another path", {Package({u"Tray", u"Visible"}, u"TrayVisible", {u"true"})}, false},
        {"a deeper path", {Package({u"TrayVisible", u"x"}, u"TrayVisible", {u"true"})}, false},
        {"a later package",
         {Package({u"Other"}, u"TrayVisible", {u"true"}), Package({u"TrayVisible"}, u"TrayVisible", {u"1"})},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path is given as joined text with a slash after the component, which is how a deeper
        // path or one split into two components is told apart. A new receiver per case keeps an
        // earlier find from carrying over.
        CDataReceiver receiver(u"TrayVisible", u"TrayVisible/");
        CQVSerializableList<DataValuePackage> list;
        for (const DataValuePackage& package : c.packages) list.AddTail(package);
        bool initial = true;
        EXPECT_EQ(receiver.DataValuesUpdate(&list, &initial), S_OK);
        EXPECT_EQ(receiver.Found(), c.found);
    }
}

// The matching value stands second, behind one named "Other", and must not be found although path,
// name and text are right.
TEST(DataReceiver, OnlyTheFirstValueOfAPackageCounts) {
    DataValuePackage package = Package({u"TrayVisible"}, u"Other", {u"x"});
    DataValue second;
    second.valueName = u"TrayVisible";
    second.values.AddTail(CStringW(u"true"));
    package.dataValues.AddTail(second);
    CQVSerializableList<DataValuePackage> list;
    list.AddTail(package);
    CDataReceiver receiver(u"TrayVisible", u"TrayVisible/");
    EXPECT_EQ(receiver.DataValuesUpdate(&list, nullptr), S_OK);
    EXPECT_FALSE(receiver.Found());
    // A null list must be accepted as well and reported as success.
    EXPECT_EQ(receiver.DataValuesUpdate(nullptr, nullptr), S_OK);
}

// The Windows conversion refuses the precomposed flag for UTF-8 and GB18030, so those rows pass
// only if the text is converted without it. Page 4242 does not exist, and its bytes C3 A9 come out
// as two letters by the ANSI fallback. In the Japanese and Chinese rows four bytes make two
// characters, so a conversion byte by byte would fail.
TEST(InstallerText, ConvertsWithTheCodePageOrFallsBack) {
    static const struct {
        const char* name;
        const char* bytes;
        UINT codePage;
        std::u16string text;
    } cases[] = {
        {"null", nullptr, 1252, u""},
        {"empty", "", 1252, u""},
        {"Western", "Caf\xE9", 1252, u"Caf\u00E9"},
        {"UTF-8 without the precomposed flag", "Caf\xC3\xA9", CP_UTF8, u"Caf\u00E9"},
        {"Cyrillic", "\xCF\xF0\xE8\xE2\xE5\xF2", 1251, u"\u041F\u0440\u0438\u0432\u0435\u0442"},
        {"Japanese", "\x93\xFA\x96\x7B", 932, u"\u65E5\u672C"},
        {"Simplified Chinese", "\xD6\xD0\xCE\xC4", 936, u"\u4E2D\u6587"},
        {"GB18030 without the precomposed flag", "\xA2\xE3", 54936, u"\u20AC"},
        {"unknown code page: ANSI", "Caf\xC3\xA9", 4242, u"Caf\u00C3\u00A9"},
        {"the thread's ANSI code page", "Caf\xE9", CP_THREAD_ACP, u"Caf\u00E9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qv::installhelper::FromInstallerCodePage(c.bytes, c.codePage), c.text);
    }
    EXPECT_EQ(qv::installhelper::FromThreadAnsi(nullptr), u"");
    // Byte E9 must become U+00E9 here too, so the expectation relies on a Western ANSI code page
    // in the test process.
    EXPECT_EQ(qv::installhelper::FromThreadAnsi("id-\xE9"), u"id-\u00E9");
}

// Answers a scripted list of looks at the service; the last one repeats.
class ScriptedService final : public qv::installhelper::ServiceStatusSource {
public:
    // When readable is false the query counts as failed, and the state and hint carry no meaning.
    struct Look {
        bool readable;
        DWORD state;
        DWORD waitHint;
    };
    // Needs at least one look: Query takes size() - 1 as its last index, which wraps around for an
    // empty list.
    explicit ScriptedService(std::vector<Look> looks) : m_looks(std::move(looks)) {}
    bool Query(DWORD& state, DWORD& waitHint) override {
        // The index stops at the last entry. With two looks, the queries read entries 0, 1, 1 and
        // so on.
        const Look& look = m_looks[std::min(m_queries, m_looks.size() - 1)];
        ++m_queries;
        state = look.state;
        waitHint = look.waitHint;
        return look.readable;
    }
    std::size_t Queries() const { return m_queries; }

private:
    std::vector<Look> m_looks;
    // A plain counter, changed on the waiting thread. The test reads it after joining that thread.
    std::size_t m_queries = 0;
};

// These are the values of SERVICE_RUNNING and SERVICE_START_PENDING in the Windows service API.
constexpr DWORD kRunning = 4;
constexpr DWORD kStartPending = 2;

// Checks the total slept, in milliseconds, and the number of queries. Without a hint, 20 sleeps of
// 500 make 10000, and no query follows the last one. A hint of 4000 gives 4000, 4000 and the
// remaining 2000, so three queries. A hint of 700 is above the minimum and is slept as it is. A
// service that cannot be read ends the wait at once.
TEST(ServiceWait, SleepsTheHintAtLeastHalfASecondAndNeverPastTenSeconds) {
    static const struct {
        const char* name;
        std::vector<ScriptedService::Look> looks;
        DWORD slept;
        std::size_t queries;
    } cases[] = {
        {"running at once", {{true, kRunning, 0}}, 0, 1},
        {"unreadable at once", {{false, 0, 0}}, 0, 1},
        {"no hint: half a second each", {{true, kStartPending, 0}}, 10000, 20},
        {"a hint beyond the bound is cut to it", {{true, kStartPending, 60000}}, 10000, 1},
        {"the last sleep is what remains", {{true, kStartPending, 4000}}, 10000, 3},
        {"running after two hints", {{true, kStartPending, 3000}, {true, kStartPending, 3000}, {true, kRunning, 0}},
         6000, 3},
        {"unreadable later", {{true, kStartPending, 700}, {false, 0, 0}}, 700, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created before the waiting thread starts, so that the thread's sleeps are already under
        // the test's control.
        qv::clock::ManualClock clock;
        ScriptedService service(c.looks);
        std::atomic<bool> done{false};
        DWORD slept = 0;
        // The wait blocks until the clock moves, so it runs on its own thread while this one
        // advances the time.
        std::thread waiter([&] {
            slept = qv::installhelper::WaitForServiceRunning(service);
            done = true;
        });
        // Each sleep ends when the clock passes it, however long it is.
        for (int round = 0; !done && round < 1000; ++round) {
            // Advances only once a sleeper is registered, since time moved earlier would be lost
            // to it. A minute exceeds the longest possible sleep of ten seconds, so one step ends
            // any sleep, and the case with 20 sleeps needs 20 such steps.
            if (clock.WaitForWaiters(1, std::chrono::milliseconds(20))) clock.Advance(std::chrono::minutes(1));
        }
        EXPECT_TRUE(done);
        // Joining first makes it valid to read slept and the query count, which are not atomic.
        waiter.join();
        EXPECT_EQ(slept, c.slept);
        EXPECT_EQ(service.Queries(), c.queries);
    }
}

}  // namespace
