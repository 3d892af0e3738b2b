// The tray program's start-up and teardown order, in-process against the
// simulated service: every step is recorded, and a failure injected at each
// step shows what is still made, what runs and what is taken down. Every run
// ends with 0 and leaves no thread, descriptor or window behind.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "consumer_identity.h"
#include "consumer_service.h"
#include "in_process_service.h"
#include "core/alert_listener.h"
#include "core/login_object.h"
#include "core/tray_program.h"
#include "temp_machine_root.h"
#include "ui/main_dialog.h"
#include "win/com.h"
#include "win/crt.h"
#include "win/errhandlingapi.h"
#include "win/wcstring.h"
#include "win/kernel.h"
#include "win/message.h"
#include "win/utf.h"
#include "win/window.h"

namespace {

using qv::tray::TrayObjectKind;

// Entries whose name starts with a dot are skipped, "." and ".." among them. A folder that can't
// be opened counts as 0.
std::size_t CountEntries(const char* folder) {
    std::size_t count = 0;
    if (DIR* dir = ::opendir(folder)) {
        while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return count;
}

// The member initialisers do the measuring, so constructing a Footprint takes it: `Footprint()` is
// the state now, while a named one keeps the counts of the moment it was made.
struct Footprint {
    std::size_t threads = CountEntries("/proc/self/task");
    // The listing's own descriptor is counted each time alike.
    std::size_t descriptors = CountEntries("/proc/self/fd");
    // No more than `other`: a thread or descriptor of the run before may
    // still be going away when `other` is taken.
    bool Within(const Footprint& other) const {
        // Both counts must hold. With 3 threads and 9 descriptors in `other`, 2 and 9 pass, while
        // 2 and 10 do not.
        return threads <= other.threads && descriptors <= other.descriptors;
    }
};

const char* KindName(TrayObjectKind kind) {
    switch (kind) {
    case TrayObjectKind::TrayObject: return "TrayObject";
    case TrayObjectKind::AlertListener: return "AlertListener";
    case TrayObjectKind::LongOperationHandler: return "LongOperationHandler";
    case TrayObjectKind::LoginObject: return "LoginObject";
    case TrayObjectKind::IdleClient: return "IdleClient";
    }
    // Reached just for a value outside the enumerators. Without a default case, compilers can warn
    // when a new kind gets no name here.
    return "?";
}

using Steps = std::vector<std::string>;

// Writes into the program's own step list through a reference, so the program's and the endpoint's
// steps come out in one order. The list must outlive the endpoint.
class RecordingEndpoint : public CQVCOMClientEndpoint {
public:
    explicit RecordingEndpoint(Steps& steps) : m_steps(steps) {}
    ~RecordingEndpoint() override { m_steps.push_back("delete-endpoint"); }
    HRESULT ClearSession() override {
        // Recorded before the base call, so the step is listed whatever the base returns.
        m_steps.push_back("clear-session");
        return CQVCOMClientEndpoint::ClearSession();
    }

private:
    Steps& m_steps;
};

// Same scheme as RecordingEndpoint: each step is noted first and then left to the base class,
// whose result is passed on unchanged.
class RecordingDispatcher : public CQVTestConduitDispatcher {
public:
    explicit RecordingDispatcher(Steps& steps) : m_steps(steps) {}
    ~RecordingDispatcher() override { m_steps.push_back("delete-dispatcher"); }
    HRESULT Initialize() override {
        m_steps.push_back("dispatcher-init");
        return CQVTestConduitDispatcher::Initialize();
    }
    HRESULT Uninitialize() override {
        m_steps.push_back("dispatcher-uninit");
        return CQVTestConduitDispatcher::Uninitialize();
    }

private:
    Steps& m_steps;
};

// Records each step and fails the one named `failAt`; the loop asks the
// service for the controller's exit request, as the service ends a tray.
class RecordingProgram : public qv::tray::TrayProgram {
public:
    RecordingProgram(qv::consumer::ConsumerService& service, std::string failAt)
        : m_service(service), m_failAt(std::move(failAt)) {}

    // The recording endpoint and dispatcher hold a reference to this vector. As a member of the
    // derived class it is gone before ~TrayProgram runs, so both must be deleted while Run is
    // still going, not by the base destructor.
    Steps steps;
    std::string exitAnswer;
    // What a refused C runtime parameter raised while the tray ran.
    DWORD refusedParameterCode = 0;

protected:
    // Notes the step before comparing, so an injected failure still shows the failing step,
    // followed by the teardown. A name that matches no step lets the whole start-up go through.
    bool Fails(const std::string& step) {
        steps.push_back(step);
        return step == m_failAt;
    }
    void ParseCommandLine(LPCWSTR commandLine) override {
        steps.push_back("parse");
        TrayProgram::ParseCommandLine(commandLine);
    }
    bool IsTrayAlreadyRunning() override {
        steps.push_back("mutex");
        return TrayProgram::IsTrayAlreadyRunning();
    }
    CQVCOMClientEndpoint* NewEndpoint() override {
        // An injected failure makes no object at all, so the expected steps have neither
        // "clear-session" nor "delete-endpoint" after it.
        return Fails("endpoint") ? nullptr : new RecordingEndpoint(steps);
    }
    CQVTestConduitDispatcher* NewDispatcher() override {
        return Fails("dispatcher") ? nullptr : new RecordingDispatcher(steps);
    }
    HRESULT CreateHub(qv::tray::TrayHub** hub) override {
        if (Fails("hub")) return E_OUTOFMEMORY;
        const HRESULT hr = TrayProgram::CreateHub(hub);
        // The hub pointer is used just after a success; on a failure it may not have been set.
        if (SUCCEEDED(hr)) (*hub)->SetWaitLimit(20000);
        return hr;
    }
    HRESULT CreateController(IUnknown** object) override {
        return Fails("controller") ? E_OUTOFMEMORY : TrayProgram::CreateController(object);
    }
    HRESULT CreateTrayObject(TrayObjectKind kind, IUnknown** object) override {
        // The kind becomes part of the step, such as "object:LoginObject", so a failure can be
        // aimed at one kind although all of them come through this method.
        return Fails(std::string("object:") + KindName(kind)) ? E_OUTOFMEMORY
                                                               : TrayProgram::CreateTrayObject(kind, object);
    }
    HRESULT AddObject(IUnknown* object, LPCWSTR name) override {
        return Fails("add:" + qv::ToUtf8(name)) ? E_FAIL : TrayProgram::AddObject(object, name);
    }
    HRESULT Transition(LONG message) override {
        // The number is part of the step: a full run gives state:1 to state:5. An injected failure
        // at state:3 skips the base call, and the teardown still goes on to state:4 and state:5.
        return Fails("state:" + std::to_string(message)) ? E_FAIL : TrayProgram::Transition(message);
    }
    // With an injected failure the base makes no windows, yet "destroy-windows" is still expected
    // later, so DestroyWindows has to cope with there being none.
    bool CreateWindows() override { return !Fails("windows") && TrayProgram::CreateWindows(); }
    void RunMessageLoop(CMessageLoop& loop) override {
        steps.push_back("loop");
        try {
            char16_t small[2] = {};
            // "long" needs five units with its terminator and the buffer holds two, so the runtime
            // refuses the call. The handler in place while the tray runs turns that into an
            // exception, and its code is kept for the test to compare.
            wcscpy_s(small, 2, u"long");
        } catch (const qv::debug::StructuredException& raised) {
            refusedParameterCode = raised.Code();
        }
        // Asked for before the base loop is entered, because this thread is busy inside the loop
        // from then on and could not ask.
        exitAnswer = m_service.Command("exit-request");
        TrayProgram::RunMessageLoop(loop);
    }
    void DestroyWindows() override {
        steps.push_back("destroy-windows");
        TrayProgram::DestroyWindows();
    }

private:
    qv::consumer::ConsumerService& m_service;
    std::string m_failAt;
};

// A space goes between steps and not before the first, so the result can be compared with the
// constants below joined end to end.
std::string Join(const Steps& steps) {
    std::string text;
    for (const std::string& step : steps) text += (text.empty() ? "" : " ") + step;
    return text;
}

// This part starts without a space; the two below start with one, so they can be appended
// directly. Step names must hold no spaces, as the first test splits kObjects at them.
constexpr char kUpToHub[] = "parse mutex endpoint dispatcher dispatcher-init hub";
constexpr char kObjects[] =
    " controller add:CONTROLLER(C8D1603E-C277-4b65-B428-57FD4C4C79CC)"
    " object:TrayObject add:TrayObject_1 object:AlertListener add:TrayAlertListener_1"
    " object:LongOperationHandler add:TrayLongOperationHandler_1 object:LoginObject add:TrayLoginObject_1"
    " object:IdleClient add:IdleClient_1";
// STOP while the endpoint and the windows still exist, then the endpoint, the
// windows, UNINITIALIZE and the dispatcher.
constexpr char kTearDownWithHub[] =
    " state:4 clear-session delete-endpoint destroy-windows state:5 dispatcher-uninit delete-dispatcher";

class TrayProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(inProcess.Started());
    }

    // One whole run of the program; its steps.
    std::string Run(const std::string& failAt, const char* commandLine = "") {
        RecordingProgram program(service, failAt);
        // Kept in a local because Run gets a bare pointer into it, which must stay valid for the
        // whole call.
        const std::u16string text = qv::ToUtf16(commandLine);
        // The exit code is 0 even when a step was made to fail, so a failure shows in the recorded
        // steps and not in the result.
        EXPECT_EQ(program.Run(nullptr, text.c_str()), 0) << "failing " << failAt;
        lastExitAnswer = program.exitAnswer;
        lastRefusedParameterCode = program.refusedParameterCode;
        // The tray's invalid-parameter handler goes with it.
        EXPECT_EQ(_get_invalid_parameter_handler(), nullptr);
        // Nothing of the tray is left reachable.
        EXPECT_EQ(CQVTrayMainDialog::Instance(), nullptr);
        EXPECT_EQ(CQVTrayMainDialog::ProgressDialog(), nullptr);
        EXPECT_EQ(CQVTrayAlertListener::Instance(), nullptr);
        EXPECT_EQ(CQVTrayLoginObject::Instance(), nullptr);
        // Starts as a non-null dummy, so a null afterwards proves that the call wrote the pointer.
        // The dummy itself is not dereferenced here.
        IQVConduitDispatcher* dispatcher = reinterpret_cast<IQVConduitDispatcher*>(1);
        qv::tray::GetConduitDispatcher(&dispatcher);
        EXPECT_EQ(dispatcher, nullptr);
        return Join(program.steps);
    }

    // Members are destroyed in reverse order, so the service goes before the machine root it was
    // started under. `service` is bound from `inProcess` and must stay declared after it.
    qv::test::TempMachineRoot root;
    qv::test::InProcessService inProcess;
    qv::consumer::ConsumerService& service = *inProcess;
    std::string lastExitAnswer;
    DWORD lastRefusedParameterCode = 0;
};

// Compares full step lists, so a step that is added, dropped or moved in the program changes the
// constants above. A plain run comes first and last, the second showing that the failed starts in
// between left the program able to start.
TEST_F(TrayProgramTest, StartsAndEndsInOrderWithAFailureAtEachStep) {
    const std::string all = std::string(kUpToHub) + kObjects + " state:1 state:2 windows state:3 loop" +
                            kTearDownWithHub;
    // The first run warms what stays for the process (the logger's first
    // start, fonts); every later run must leave the same footprint.
    EXPECT_EQ(Run(""), all);
    EXPECT_EQ(lastExitAnswer, "ok 1");
    EXPECT_EQ(lastRefusedParameterCode, static_cast<DWORD>(E_INVALIDARG));
    Footprint before;

    const struct {
        const char* failAt;
        std::string steps;
    } cases[] = {
        // No endpoint: no dispatcher, no hub, nothing to run.
        {"endpoint", "parse mutex endpoint destroy-windows"},
        // No dispatcher: the hub is never made without one.
        {"dispatcher", "parse mutex endpoint dispatcher clear-session delete-endpoint destroy-windows"},
        {"hub", std::string(kUpToHub) + " clear-session delete-endpoint destroy-windows dispatcher-uninit "
                                        "delete-dispatcher"},
        {"controller", std::string(kUpToHub) + " controller" + kTearDownWithHub},
        {"add:CONTROLLER(C8D1603E-C277-4b65-B428-57FD4C4C79CC)",
         std::string(kUpToHub) + " controller add:CONTROLLER(C8D1603E-C277-4b65-B428-57FD4C4C79CC)" +
             kTearDownWithHub},
        {"object:LongOperationHandler",
         std::string(kUpToHub) +
             " controller add:CONTROLLER(C8D1603E-C277-4b65-B428-57FD4C4C79CC) object:TrayObject "
             "add:TrayObject_1 object:AlertListener add:TrayAlertListener_1 object:LongOperationHandler" +
             kTearDownWithHub},
        {"add:IdleClient_1", std::string(kUpToHub) + kObjects + kTearDownWithHub},
        {"state:1", std::string(kUpToHub) + kObjects + " state:1" + kTearDownWithHub},
        {"windows", std::string(kUpToHub) + kObjects + " state:1 state:2 windows" + kTearDownWithHub},
        {"state:3", std::string(kUpToHub) + kObjects + " state:1 state:2 windows state:3" + kTearDownWithHub},
    };
    // The table and the generated rows go into one list, so both get the same step and footprint
    // checks.
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& row : cases) rows.emplace_back(row.failAt, row.steps);
    // Every other object's registration failing ends the start-up right there.
    std::istringstream objects(kObjects);
    // Holds the words of kObjects up to and including the current one, which is just what a run
    // failing at that word records after the hub. For "add:TrayObject_1" it ends with
    // "object:TrayObject add:TrayObject_1".
    std::string prefix;
    for (std::string word; objects >> word;) {
        prefix += " " + word;
        // Words already in the table are left out, so no failure is run twice. Of the six "add:"
        // words two are listed, which leaves four rows to add.
        const bool listed = std::any_of(std::begin(cases), std::end(cases), [&](const auto& row) {
            return word == row.failAt;
        });
        // rfind from position 0 matches at the start of the word alone, so the "object:" words add
        // no rows.
        if (word.rfind("add:", 0) == 0 && !listed) rows.emplace_back(word, kUpToHub + prefix + kTearDownWithHub);
    }
    for (const auto& [failAt, steps] : rows) {
        EXPECT_EQ(Run(failAt), steps) << "failing " << failAt;
        // The service's side of a closed connection ends on its own thread.
        EXPECT_TRUE(qv::test::WaitUntil([&] { return Footprint().Within(before); }))
            << "after failing " << failAt << ": threads " << Footprint().threads << " (were " << before.threads
            << "), descriptors " << Footprint().descriptors << " (were " << before.descriptors << ")";
        // Measured anew for the next run: a thread or descriptor that was still going away at the
        // last measurement no longer widens the limit.
        before = Footprint();
    }
    EXPECT_EQ(Run(""), all);
    EXPECT_TRUE(qv::test::WaitUntil([&] { return Footprint().Within(before); }));
    EXPECT_TRUE(qv::ui::RefusedDestroyCalls().empty());
    EXPECT_TRUE(qv::messages::RefusedTimerCalls().empty());
}

TEST_F(TrayProgramTest, ASecondInstanceCarriesOutItsSwitchesAndStops) {
    // The test holds the program's named mutex itself, which makes the run below the second
    // instance. It must be held until Run has returned.
    HANDLE first = CreateMutexW(nullptr, TRUE, qv::tray::kSingleInstanceMutex);
    ASSERT_NE(first, nullptr);
    // The run ends right after the mutex check: no endpoint, hub or windows are made, so there is
    // nothing to take down either.
    EXPECT_EQ(Run("", "/enable /av"), "parse mutex");
    CloseHandle(first);
    bool sent = false;
    // The switches leave no step of their own, so their effect is looked for in the calls the
    // service recorded.
    for (const auto& call : service.Core().Calls().Snapshot()) sent |= call.method == "EnableWscStatus";
    EXPECT_TRUE(sent);
}

TEST(TrayProgramNames, ConduitDispatcherStatusIsASuccess) {
    IQVConduitDispatcher* dispatcher = reinterpret_cast<IQVConduitDispatcher*>(1);
    const HRESULT hr = qv::tray::GetConduitDispatcher(&dispatcher);
    // The top bit is clear, so SUCCEEDED holds although no dispatcher is handed out. Callers must
    // test the pointer as well as the status.
    EXPECT_EQ(hr, static_cast<HRESULT>(0x07FFE158));
    EXPECT_TRUE(SUCCEEDED(hr));
    EXPECT_EQ(dispatcher, nullptr);
}

}  // namespace
