// The post-upgrade maintenance run for real, one scenario per row: the
// service-assist program in an installation folder of a fresh machine root,
// the simulated service (or a stand-in that misbehaves) registered with the
// platform's service manager, stand-in trays, main windows and explorers in
// their sessions, staged files in nested folders. The program runs on a
// scaled clock and logs to a file; the test compares the operations it logged
// (kills, service control, file swaps, registration, launch) in order, the
// programs started meanwhile, and the end state of files and service.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <type_traits>
#include <string>
#include <vector>

#include "child_process.h"
#include "run_program.h"
#include "stand_in_processes.h"
#include "temp_machine_root.h"
#include "utilities/qv_utilities.h"
#include "win/file.h"
#include "win/kernel.h"
#include "win/process.h"
#include "win/registry.h"
#include "win/service.h"
#include "win/utf.h"

extern char** environ;

namespace {

constexpr const WCHAR* kService = u"QVConsumerService";
// Differs from session 0, in which the program runs, and from session 3, where one row puts its
// only explorer. The session at the end of kTrayStarted is this number and has to change with it.
constexpr DWORD kConsoleSession = 2;
// The simulated service takes real time to stop, which the 80 s bound must
// cover; the stand-ins' misbehaviour runs into the bounds, so faster there.
constexpr const char* kScaleForRealStops = "10";
// On a clock that runs 100 times as fast, a bound of 80 s passes in 0.8 s, against 8 s at a scale
// of 10. The NeverStops and Lingers rows use it.
constexpr const char* kScaleForBounds = "100";

enum class ServiceKind { Simulated, NeverStops, Lingers, NotInstalled };

// One row of the test. The fields up to unkillableTray shape the machine before the run, the rest
// are compared after it. The defaults describe a simulated service and one explorer in the console
// session, so a row sets what differs.
struct Scenario {
    const char* name = "";
    ServiceKind service = ServiceKind::Simulated;
    // Relative to the product folder (the staging root); the program lives in "bin".
    std::map<std::string, std::string> files;
    std::vector<std::string> readOnly;
    bool serviceProgramStaged = false;  // "bin/QVConsumerService.exe.new" is a new service program
    // Must exist already, since the test opens it with OPEN_EXISTING. Together with unlockOnCopy
    // it has to be bin/QVTray.dll, the one file whose copy line RunMaintenance waits for.
    const char* locked = nullptr;       // held open without sharing while the program runs
    bool unlockOnCopy = false;          // ... until the program says it copies over it
    std::vector<DWORD> explorerSessions = {kConsoleSession};
    bool unkillableTray = false;
    // The operations logged, in order; <root> is the staging root, <install> the program's folder.
    std::vector<std::string> trace;
    // Stand-ins started by the program: "image|command line|session", in any order.
    std::vector<std::string> started;
    // Files afterwards; an empty optional: the file is gone.
    std::map<std::string, std::optional<std::string>> after;
    DWORD serviceAfter = SERVICE_RUNNING;  // 0: not installed
};

// googletest finds this by argument lookup and prints a row's name in place of its raw bytes.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// --- Trace pieces ------------------------------------------------------------------

const std::vector<std::string> kKills = {
    "Process QVTray.exe is running. ID: #",
    "Killed 1 instance of QVTray.exe.  I think there are no more running.",
    "Process QVFrame.exe is running. ID: #",
    "Killed 1 instance of QVFrame.exe.  I think there are no more running.",
};
// Taken from kKills by position, so the order there matters; used by the row whose tray survives
// and therefore has no kill line of its own.
const std::vector<std::string> kFrameKill = {kKills[2], kKills[3]};
const std::vector<std::string> kStopped = {
    "Stopping QVConsumerService...",
    "QVConsumerService is stopped. Continuing...",
};
const std::string kServiceProcessStillListed =
    "Even though the service has stopped, the exe is still in the process list.  I will attempt to wait for a bit "
    "till it is completely gone.";
// Expected by no row: Trace removes this pair for the simulated service, whose process may or may
// not outlast its stopped report.
const std::vector<std::string> kServiceProcessGoneByItself = {
    kServiceProcessStillListed,
    "Service sut down on its own after a while.",
};
const std::vector<std::string> kServiceProcessKilled = {
    kServiceProcessStillListed,
    "Service refused to shut down.  I now need to kill the thing.",
    "Process QVConsumerService.exe is running. ID: #",
    "Killed 1 instance of QVConsumerService.exe.  I think there are no more running.",
};
const std::string kNoFiles = "No files found in the tree that need to be copied: \"<root>\"";
const std::string kSomeFiles = "Some files found in the tree that need to be renamed: \"<root>\"";
const std::string kNotReplaced = "Service was not replaced, so no need to reregister it.";
const std::vector<std::string> kRestart = {
    "Starting QVConsumerService...",
    "Found appropriate explorer",
    "CreateProcessAsUser SUCCEEDED",
};
const std::string kTrayStarted = "QVTray.exe|\"<install>QVTray.exe\"|2";

// Takes a path with backslashes and without a leading one, because <root> already stands for the
// folder and its separator: bin\QVTray.dll gives a copy from "<root>bin\QVTray.dll.new" to
// "<root>bin\QVTray.dll".
std::string Copying(const std::string& file) {
    return "Copying file \"<root>" + file + ".new\" to \"<root>" + file + "\"";
}

// Flattens single lines and lists of lines into one trace, in the order of the arguments; the
// comma fold runs add from left to right.
template <typename... Parts>
std::vector<std::string> Join(const Parts&... parts) {
    std::vector<std::string> all;
    auto add = [&](const auto& part) {
        // Has to be decided at compile time: a string literal could not compile in the insert
        // branch, nor a vector in push_back.
        if constexpr (std::is_convertible_v<decltype(part), std::string>) {
            all.push_back(part);
        } else {
            all.insert(all.end(), part.begin(), part.end());
        }
    };
    (add(parts), ...);
    return all;
}

const std::map<std::string, std::string> kOneStagedLibrary = {{"bin/QVTray.dll", "old library"},
                                                              {"bin/QVTray.dll.new", "new library"}};
const std::map<std::string, std::optional<std::string>> kLibraryReplaced = {{"bin/QVTray.dll", "new library"},
                                                                            {"bin/QVTray.dll.new", std::nullopt},
                                                                            {"bin/QVTray.dll.upgrade-backup", std::nullopt}};

// Each row's name becomes part of a test name, so it must be unique and made of letters, digits or
// underscores.
std::vector<Scenario> Scenarios() {
    std::vector<Scenario> scenarios;
    {
        Scenario s;
        s.name = "NoStagedFiles";
        s.files = {{"bin/readme.txt", "installed"}};
        // The undisturbed sequence: kills, stop, search for staged files, registration check,
        // restart and launch. The other rows replace, extend or cut short parts of it.
        s.trace = Join(kKills, kStopped, kNoFiles, kNotReplaced, kRestart);
        s.started = {kTrayStarted};
        s.after = {{"bin/readme.txt", "installed"}};
        scenarios.push_back(s);
    }
    {
        Scenario s;
        s.name = "NestedStagedFiles";
        s.files = {
            {"bin/QVTray.dll", "old library"},
            {"bin/QVTray.dll.new", "new library"},
            {"bin/notes.new.txt", "a backup copy"},  // ".new" in the middle: not staged
            {"framework/res/ProductResources.dll.new", "new resources"},
            {"framework/settings.cfg", "old settings"},
            {"framework/settings.cfg.new", "new settings"},
            {"products/legacy/old.dat", "obsolete"},
            {"products/legacy/old.dat.delete", ""},
        };
        // The first is replaced and the second deleted, so the attribute must stop neither; the
        // end check also wants it gone from the new settings.cfg.
        s.readOnly = {"framework/settings.cfg", "products/legacy/old.dat"};
        // Lines follow the folder tree in name order, one per swap or deletion, and a deletion
        // names its marker in the same line. ProductResources.dll has no old file, yet is copied
        // like the others.
        s.trace = Join(kKills, kStopped, kSomeFiles, Copying("bin\\QVTray.dll"),
                       Copying("framework\\res\\ProductResources.dll"), Copying("framework\\settings.cfg"),
                       "Deleted file \"<root>products\\legacy\\old.dat\" because of "
                       "\"<root>products\\legacy\\old.dat.delete\"",
                       kNotReplaced, kRestart);
        s.started = {kTrayStarted};
        s.after = {
            {"bin/QVTray.dll", "new library"},
            {"bin/QVTray.dll.new", std::nullopt},
            {"bin/notes.new.txt", "a backup copy"},
            {"framework/res/ProductResources.dll", "new resources"},
            {"framework/res/ProductResources.dll.new", std::nullopt},
            {"framework/settings.cfg", "new settings"},
            {"framework/settings.cfg.new", std::nullopt},
            {"framework/settings.cfg.upgrade-backup", std::nullopt},
            {"products/legacy/old.dat", std::nullopt},
            {"products/legacy/old.dat.delete", std::nullopt},
        };
        scenarios.push_back(s);
    }
    {
        Scenario s;
        s.name = "TargetLockedForFewerThanTenTries";
        s.files = kOneStagedLibrary;
        s.locked = "bin/QVTray.dll";
        // The lock goes as soon as the copy is announced, so failed tries may come first, but the
        // trace must show no final failure.
        s.unlockOnCopy = true;
        s.trace = Join(kKills, kStopped, kSomeFiles, Copying("bin\\QVTray.dll"), kNotReplaced, kRestart);
        s.started = {kTrayStarted};
        s.after = kLibraryReplaced;
        scenarios.push_back(s);
    }
    {
        Scenario s;
        s.name = "TargetLockedForTenTries";
        s.files = kOneStagedLibrary;
        s.locked = "bin/QVTray.dll";
        // 32 is ERROR_SHARING_VIOLATION, the result of the handle held with share mode 0 for the
        // whole run. One file that cannot be replaced does not end the sequence: service and tray
        // are started all the same.
        s.trace = Join(kKills, kStopped, kSomeFiles, Copying("bin\\QVTray.dll"),
                       "Unable to copy file GetLastError=32 from \"<root>bin\\QVTray.dll.new\" to "
                       "\"<root>bin\\QVTray.dll\". Tried 10 times.",
                       kNotReplaced, kRestart);
        s.started = {kTrayStarted};
        // Neither file is lost: the old one stays in place, the new one for the next run.
        s.after = {{"bin/QVTray.dll", "old library"},
                   {"bin/QVTray.dll.new", "new library"},
                   {"bin/QVTray.dll.upgrade-backup", std::nullopt}};
        scenarios.push_back(s);
    }
    {
        Scenario s;
        s.name = "ReplacedServiceProgramIsRegisteredBeforeItStarts";
        s.serviceProgramStaged = true;
        // Registration has to appear between the swap and the start. That it took place shows
        // afterwards in DisplayName, so the file check only wants the staged copy gone.
        s.trace = Join(kKills, kStopped, kSomeFiles, Copying("bin\\QVConsumerService.exe"),
                       "Reregistering service because it was replaced during upgrade.", "Created process Finished.",
                       kRestart);
        s.started = {kTrayStarted};
        s.after = {{"bin/QVConsumerService.exe.new", std::nullopt}};
        scenarios.push_back(s);
    }
    {
        Scenario s;
        s.name = "ServiceNotInstalled";
        s.service = ServiceKind::NotInstalled;
        s.files = kOneStagedLibrary;
        // 1060 is ERROR_SERVICE_DOES_NOT_EXIST. The sequence ends here, before any file is
        // touched: the staged library stays staged, nothing is started, and the program is still
        // expected to exit with 0.
        s.trace = Join(kKills, "Stopping QVConsumerService...", "Error!  Failed to open Service QVConsumerService.",
                       "Error!  Failed to open Service QVConsumerService.  Error: 1060",
                       "Error!  Service QVConsumerService is not installed",
                       "There was a fatal error while trying to stop service QVConsumerService...");
        s.after = {{"bin/QVTray.dll", "old library"}, {"bin/QVTray.dll.new", "new library"}};
        s.serviceAfter = 0;
        scenarios.push_back(s);
    }
    {
        Scenario s;
        s.name = "StopTimesOut";
        s.service = ServiceKind::NeverStops;
        s.files = kOneStagedLibrary;
        s.trace = Join(kKills, "Stopping QVConsumerService...",
                       "Error!  We stopped trying to wait for QVConsumerService to stop due to a timeout.  Something is "
                       "wrong here",
                       kServiceProcessKilled, kSomeFiles, Copying("bin\\QVTray.dll"), kNotReplaced, kRestart);
        s.started = {"QVConsumerService.exe|\"<install>QVConsumerService.exe\" service never-stop|0", kTrayStarted};
        s.after = kLibraryReplaced;
        scenarios.push_back(s);
    }
    {
        Scenario s;
        s.name = "LingeringServiceProcess";
        s.service = ServiceKind::Lingers;
        s.trace = Join(kKills, kStopped, kServiceProcessKilled, kNoFiles, kNotReplaced, kRestart);
        s.started = {"QVConsumerService.exe|\"<install>QVConsumerService.exe\" service linger|0", kTrayStarted};
        scenarios.push_back(s);
    }
    {
        Scenario s;
        s.name = "ExplorerOnlyInAnotherSession";
        s.explorerSessions = {3};
        // kRestart does not fit here, as its line about the appropriate explorer must be missing.
        // The explorer of session 3 serves as the fallback.
        s.trace = Join(kKills, kStopped, kNoFiles, kNotReplaced, "Starting QVConsumerService...",
                       "Found explorer in a different session (trying not to use it, but will if neccessary)",
                       "Unable to retrieve the PID of explorer in the appropriate session.  Attempting to use ANY "
                       "explorer.exe PID...",
                       "CreateProcessAsUser SUCCEEDED");
        s.started = {kTrayStarted};  // with that token, moved to the console session
        scenarios.push_back(s);
    }
    {
        Scenario s;
        s.name = "NoExplorer";
        // Without an explorer there is no token to launch with, so no start is expected, while the
        // service must still be running at the end.
        s.explorerSessions = {};
        s.trace = Join(kKills, kStopped, kNoFiles, kNotReplaced, "Starting QVConsumerService...",
                       "Unable to retrieve the PID of explorer in the appropriate session.  Attempting to use ANY "
                       "explorer.exe PID...",
                       "Unable to retrieve ANY explorer PID to use as a starting point for my token.");
        scenarios.push_back(s);
    }
    {
        Scenario s;
        s.name = "TrayThatCannotBeKilled";
        s.unkillableTray = true;
        s.files = kOneStagedLibrary;
        // Ten rounds find the tray still running, then the program gives up on it and carries on
        // with the frame and the rest. The process that resists comes from zombieParent_.
        std::vector<std::string> rounds(10, "Process QVTray.exe is running. ID: #");
        s.trace = Join(rounds, "Process QVTray.exe is still hanging around despite all my best efforts.", kFrameKill,
                       kStopped, kSomeFiles, Copying("bin\\QVTray.dll"), kNotReplaced, kRestart);
        s.started = {kTrayStarted};
        s.after = kLibraryReplaced;
        scenarios.push_back(s);
    }
    return scenarios;
}

// --- What is kept of the program's log ------------------------------------------------

// The lines that name an operation on a process, the service or a file, or a
// step of the launch; progress and polling lines vary in number and are left out.
bool IsOperation(const std::string& line) {
    // Matched against the raw line, before Substitute and before the ids are masked. Some entries,
    // such as "Multiple processes named", occur in no expected trace: if the program logs them,
    // the comparison fails. An operation with a new wording must be added here or it goes
    // unnoticed.
    static const char* const kPrefixes[] = {
        "Process QV", "Killed ", "Multiple processes named", "No processes named", "Stopping ", "Starting ",
        "QVConsumerService is stopped", "Error!  We stopped trying", "Error!  Service ", "Error!  Failed to open",
        "Error!  Failed to stop", "Error!  Failed to start", "There was a fatal error", "Even though the service",
        "Service refused", "Service sut down", "Some files found", "No files found", "Copying file",
        "Unable to copy file", "Deleted file", "Reregistering service", "Created process", "Service was not replaced",
        "Found appropriate explorer", "Found explorer in", "Unable to retrieve", "CreateProcessAsUser",
    };
    return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                       [&](const char* prefix) { return line.rfind(prefix, 0) == 0; });
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text is not replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Gives an empty text when the file does not exist, which the polling callers rely on: neither
// record nor log need be there at the first look.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// --- The fixture -------------------------------------------------------------------------

class PostUpgradeMaintenanceTest : public ::testing::TestWithParam<Scenario> {
protected:
    // The members are initialised in declaration order, so root_ exists before the paths built on
    // it. install_ ends in a slash and stagingRoot_ in a backslash, the forms in which they appear
    // in the log.
    PostUpgradeMaintenanceTest()
        : product_(root_.path() + "/Program Files/Quorvel/product"),
          install_(product_ + "/bin/"),
          stagingRoot_(product_ + "\\"),
          starts_(root_.path() + "/started.txt"),
          output_(root_.path() + "/maintenance.out") {}

    ~PostUpgradeMaintenanceTest() override {
        // Let go first, because the tray it is there for is the one that a kill by name cannot
        // remove.
        zombieParent_.reset();
        // Finds by name what the maintenance program launched, such as the new tray, which
        // started_ knows nothing of. The members go after this body, root_ last, so the folder is
        // removed after the processes have been dealt with.
        for (const char16_t* name : {u"QVTray.exe", u"QVFrame.exe", u"explorer.exe", u"QVConsumerService.exe"})
            CQVUtilities::KillAllProcessesWithName(name);
        if (locked_ != INVALID_HANDLE_VALUE) CloseHandle(locked_);
        ::unsetenv("QV_STAND_IN_RECORD");
    }

    void SetUp() override {
        ::setenv("QV_STAND_IN_RECORD", starts_.c_str(), 1);
        ASSERT_TRUE(qv::process::SetActiveConsoleSession(kConsoleSession));
        ASSERT_TRUE(LogEverythingToStandardOutput());
        std::filesystem::create_directories(install_);
        std::filesystem::create_directories(root_.path() + "/Windows");
    }

    // Every level but the function traces, every category, to standard output.
    static bool LogEverythingToStandardOutput() {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Log", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return false;
        bool written = true;
        for (const auto& [name, value] : {std::pair<const WCHAR*, DWORD>{u"Level", 0xFFFFFFFF & ~32u},
                                          {u"Category", 0xFFFFFFFF},
                                          {u"Destination", 0x10}})
            written = written && RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                                sizeof(value)) == ERROR_SUCCESS;
        RegCloseKey(key);
        return written;
    }

    // The maintenance only ever renames a target and writes a new file in its
    // place, so programs may be hard links to the built ones.
    static void Place(const std::string& program, const std::string& path) { qv::test::PlaceProgram(program, path); }

    // Uses fatal assertions, which only leave this function; the caller wraps it in
    // ASSERT_NO_FATAL_FAILURE to stop the test too.
    void WriteFiles(const Scenario& scenario) {
        for (const auto& [relative, content] : scenario.files) {
            const std::filesystem::path path = product_ + "/" + relative;
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path) << content;
        }
        for (const std::string& relative : scenario.readOnly)
            ASSERT_TRUE(SetFileAttributesW(qv::ToUtf16(product_ + "/" + relative).c_str(), FILE_ATTRIBUTE_READONLY));
    }

    void StartStandIn(const std::string& path, DWORD session) {
        // Quoted because the path holds a space in "Program Files", where the command line would
        // otherwise split.
        ASSERT_NE(started_.Start("\"" + path + "\"", session), 0u) << GetLastError();
    }

    static DWORD ServiceState() { return qv::test::ServiceState(kService); }

    std::u16string ServiceValue(const WCHAR* name) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\QVConsumerService", 0, KEY_READ,
                          &key) != ERROR_SUCCESS)
            return u"<none>";
        WCHAR value[1024] = {};
        DWORD size = sizeof(value) - sizeof(WCHAR);
        const LSTATUS status = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? std::u16string(value) : u"<none>";
    }

    // Leaves a running service behind, or for NotInstalled just a process of that name. The
    // registered kinds differ in how they are set up, then share the marking of the registration
    // and the start.
    void InstallService(const Scenario& scenario) {
        const std::string program = install_ + "QVConsumerService.exe";
        if (scenario.service == ServiceKind::NotInstalled) {
            // A program of the service's name that is no service's: left alone.
            Place(QV_STAND_IN, program);
            StartStandIn(program, kConsoleSession);
            return;
        }
        if (scenario.service == ServiceKind::Simulated) {
            Place(QV_CONSUMER_SERVICE_PROGRAM, program);
            const auto installed = qv::test::RunProgram(program, {"/installservice"});
            ASSERT_TRUE(installed.finished);
            ASSERT_EQ(installed.waitStatus, 0) << installed.output;
        } else {
            Place(QV_STAND_IN, program);
            SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
            const std::u16string image = qv::ToUtf16(
                "\"" + program + "\" service " + (scenario.service == ServiceKind::NeverStops ? "never-stop" : "linger"));
            SC_HANDLE service = CreateServiceW(manager, kService, kService, SERVICE_ALL_ACCESS,
                                               SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                               image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
            ASSERT_NE(service, nullptr) << GetLastError();
            CloseServiceHandle(service);
            CloseServiceHandle(manager);
        }
        // What the registration looked like before: a new one shows in this value.
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\QVConsumerService", 0,
                                KEY_SET_VALUE, &key),
                  ERROR_SUCCESS);
        // Registering anew sets the name to kService, so this text survives only if the program
        // left the registration alone.
        const std::u16string before = u"Before the upgrade";
        // The size is in bytes and counts the terminator: 18 characters give 19 * 2 = 38.
        RegSetValueExW(key, u"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(before.c_str()),
                       static_cast<DWORD>((before.size() + 1) * sizeof(WCHAR)));
        RegCloseKey(key);

        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE service = OpenServiceW(manager, kService, SERVICE_START);
        ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
        // StartServiceW returns before the service has reached its running state, and the program
        // must find it running.
        ASSERT_TRUE(qv::test::WaitUntil([&] { return ServiceState() == SERVICE_RUNNING; }));
    }

    std::vector<std::string> StartLines() {
        std::vector<std::string> lines = qv::test::SplitLines(ReadFile(starts_));
        for (std::string& line : lines) Substitute(line);
        return lines;
    }

    void Substitute(std::string& line) const {
        // The two cannot disturb each other: the first matches the folder followed by a backslash,
        // the second the same folder followed by /bin/.
        ReplaceAll(line, stagingRoot_, "<root>");
        ReplaceAll(line, install_, "<install>");
    }

    // Runs the program with its output in a file; true once it ended.
    bool RunMaintenance(const Scenario& scenario, const char* scale) {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            // Dropped here and added below, so that the program sees one value of each rather than
            // a duplicate of the test's own.
            if (text.rfind("QV_SESSION_ID=", 0) != 0 && text.rfind("QV_CLOCK_SCALE=", 0) != 0)
                environment.push_back(text);
        }
        environment.push_back("QV_SESSION_ID=0");  // started by the installer, as the system
        environment.push_back(std::string("QV_CLOCK_SCALE=") + scale);
        std::vector<char*> envp;
        // Pointers are taken once environment is complete, as a later push_back could move the
        // strings. posix_spawn needs the closing null pointer.
        for (std::string& text : environment) envp.push_back(text.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // A file rather than a pipe: it can be read while the program runs and does not block the
        // writer when nobody reads.
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The actions run in this order, so descriptor 2 joins the file that descriptor 1 has just
        // been opened on.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const std::string program = install_ + "QVSvcAssist.exe";
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return false;

        if (scenario.unlockOnCopy) {
            const std::string copying = Copying("bin\\QVTray.dll");
            // A failed wait is reported but does not return, so the lock is still released and the
            // program still waited for.
            EXPECT_TRUE(qv::test::WaitUntil([&] {
                for (std::string line : qv::test::SplitLines(ReadFile(output_))) {
                    Substitute(line);
                    if (line == copying) return true;
                }
                return false;
            }));
            CloseHandle(locked_);
            locked_ = INVALID_HANDLE_VALUE;
        }
        int status = -1;
        // With WNOHANG waitpid returns 0 while the program runs, which lets the wait have a limit.
        // Past it, the program is killed and then reaped, so no zombie remains.
        const bool ended = qv::test::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                               std::chrono::seconds(60));
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return false;
        }
        // Not an ASSERT, which would need a function returning void. Status 0 is expected of every
        // row, the one with the fatal stop error included.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return true;
    }

    std::vector<std::string> Trace(const Scenario& scenario) {
        std::vector<std::string> trace;
        for (std::string line : qv::test::SplitLines(ReadFile(output_))) {
            if (!IsOperation(line)) continue;
            Substitute(line);
            line = std::regex_replace(line, std::regex("ID: [0-9]+"), "ID: #");
            trace.push_back(line);
        }
        // The simulated service reports stopped a moment before its process is
        // gone; whether the program sees that moment is the machine's timing.
        if (scenario.service == ServiceKind::Simulated) {
            const auto waited = std::search(trace.begin(), trace.end(), kServiceProcessGoneByItself.begin(),
                                            kServiceProcessGoneByItself.end());
            if (waited != trace.end()) trace.erase(waited, waited + 2);
        }
        return trace;
    }

    qv::test::TempMachineRoot root_;
    const std::string product_;
    const std::string install_;      // as the program names its own folder
    const std::string stagingRoot_;  // as the program names the folder above it
    const std::string starts_;
    const std::string output_;
    qv::test::StartedProcesses started_;
    std::unique_ptr<qv::test::ChildProcess> zombieParent_;
    HANDLE locked_ = INVALID_HANDLE_VALUE;
};

TEST_P(PostUpgradeMaintenanceTest, RunsTheSequenceAndLeavesTheMachineUpdated) {
    const Scenario& scenario = GetParam();
    Place(QV_SVCASSIST_PROGRAM, install_ + "QVSvcAssist.exe");
    Place(QV_STAND_IN, install_ + "QVTray.exe");
    Place(QV_STAND_IN, install_ + "QVFrame.exe");
    Place(QV_STAND_IN, root_.path() + "/Windows/explorer.exe");
    Place(QV_STAND_IN, root_.path() + "/Windows/zombie_parent");
    ASSERT_NO_FATAL_FAILURE(WriteFiles(scenario));
    ASSERT_NO_FATAL_FAILURE(InstallService(scenario));
    if (scenario.serviceProgramStaged) Place(QV_CONSUMER_SERVICE_PROGRAM, install_ + "QVConsumerService.exe.new");

    ASSERT_NO_FATAL_FAILURE(StartStandIn(install_ + "QVTray.exe", kConsoleSession));
    ASSERT_NO_FATAL_FAILURE(StartStandIn(install_ + "QVFrame.exe", kConsoleSession));
    for (DWORD session : scenario.explorerSessions)
        ASSERT_NO_FATAL_FAILURE(StartStandIn(root_.path() + "/Windows/explorer.exe", session));
    if (scenario.unkillableTray) {
        zombieParent_ = std::make_unique<qv::test::ChildProcess>(
            root_.path() + "/Windows/zombie_parent", std::vector<std::string>{"zombie-parent", install_ + "QVTray.exe"});
        // The line "ready" is awaited so that the tray is in its unkillable state before the
        // program looks for it.
        ASSERT_EQ(zombieParent_->ReadLine(), std::optional<std::string>("ready"));
    }
    if (scenario.locked != nullptr) {
        // Share mode 0 refuses others access to the file until the handle is closed, which is what
        // makes the copy tries fail.
        locked_ = CreateFileW(qv::ToUtf16(product_ + "/" + scenario.locked).c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(locked_, INVALID_HANDLE_VALUE) << GetLastError();
    }
    // Everything the test started has recorded its start.
    const bool serviceStandIn = scenario.service == ServiceKind::NeverStops || scenario.service == ServiceKind::Lingers;
    const bool serviceProcess = serviceStandIn || scenario.service == ServiceKind::NotInstalled;
    const std::size_t startedBefore =
        scenario.explorerSessions.size() + 2 + (scenario.unkillableTray ? 1 : 0) + (serviceProcess ? 1 : 0);
    ASSERT_TRUE(qv::test::WaitUntil([&] { return StartLines().size() >= startedBefore; }));
    // Lines from this index on belong to the maintenance run. A late entry from the setup would be
    // taken for one of its launches, hence the wait above.
    const std::size_t before = StartLines().size();

    ASSERT_TRUE(RunMaintenance(scenario, serviceStandIn ? kScaleForBounds : kScaleForRealStops)) << ReadFile(output_);

    EXPECT_EQ(Trace(scenario), scenario.trace) << ReadFile(output_);

    std::vector<std::string> expectedStarts = scenario.started;
    std::sort(expectedStarts.begin(), expectedStarts.end());
    std::vector<std::string> starts;
    // Waits because a launched program may write its line after the maintenance has ended. With
    // nothing expected this holds at once; surplus lines seen by then show up in the comparison.
    EXPECT_TRUE(qv::test::WaitUntil([&] {
        const std::vector<std::string> lines = StartLines();
        starts.assign(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
        std::sort(starts.begin(), starts.end());
        return starts.size() >= expectedStarts.size();
    }));
    EXPECT_EQ(starts, expectedStarts);

    for (const auto& [relative, content] : scenario.after) {
        SCOPED_TRACE(relative);
        const std::string path = product_ + "/" + relative;
        ASSERT_EQ(std::filesystem::exists(path), content.has_value());
        if (!content) continue;
        EXPECT_EQ(ReadFile(path), *content);
        EXPECT_EQ(GetFileAttributesW(qv::ToUtf16(path).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    }

    if (scenario.serviceAfter == 0) {
        EXPECT_EQ(ServiceValue(u"ImagePath"), u"<none>");
        EXPECT_NE(CQVUtilities::GetProcessIdFromName(u"QVConsumerService.exe"), 0u);
    } else {
        EXPECT_TRUE(qv::test::WaitUntil([&] { return ServiceState() == scenario.serviceAfter; }));
        // Registered anew exactly when its program was replaced.
        EXPECT_EQ(ServiceValue(u"DisplayName"),
                  scenario.serviceProgramStaged ? std::u16string(kService) : std::u16string(u"Before the upgrade"));
    }
    // Holds in every row. The tray is not checked here, since most rows start it again.
    EXPECT_EQ(CQVUtilities::GetProcessIdFromName(u"QVFrame.exe"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, PostUpgradeMaintenanceTest, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
