// The seven exports. No exception leaves them: each ends in the result its
// caller expects whatever happens inside.
#include "install_progress_helper.h"

#include "data_receiver.h"
#include "helper_state.h"
#include "install_receiver.h"
#include "installer_text.h"
#include "logging/qv_function_trace.h"
#include "logging/qv_log.h"
#include "process_lookup.h"
#include "remoting/contracts/proxies.h"
#include "remoting/contracts/stubs.h"
#include "remoting/endpoint/synchronous_client.h"
#include "service_wait.h"
#include "utilities/qv_utilities.h"
#include "win/com.h"
#include "win/stringconv.h"

using namespace qv::installhelper;

namespace {

using InstallationClient =
    CQVSynchronousClient<qvidl_framework_updates::InstallationManagerProxy,
                         qvidl_framework_updates::InstallationStateListenerStub,
                         qvidl_framework_updates::InstallationStateListener>;
using RepositoryClient = CQVSynchronousClient<qvidl_framework::DataRepositoryProxy,
                                              qvidl_framework::DataSubscriberStub, qvidl_framework::DataSubscriber>;

constexpr const char16_t* kInstallationManager = u"InstallationManager";
constexpr const char16_t* kDataRepository = u"DataRepository";
constexpr const char16_t* kClientName = u"InstallProgress";
constexpr const char16_t* kTrayVisible = u"TrayVisible";

// Far beyond any real uninstall, so a service that never answers cannot hold
// the installer for ever. On the scaled clock a test passes it quickly.
constexpr DWORD kUninstallWaitLimitMs = 30 * 60 * 1000;
constexpr DWORD kUninstallPollMs = 500;
constexpr DWORD kTrayWaitMs = 30000;
constexpr DWORD kTrayPollMs = 500;

// COM for the calling thread while an export runs, balanced before it returns.
class ApartmentScope {
public:
    // CoInitialize also succeeds on a thread that already has COM, and that call needs its
    // CoUninitialize too; a failed one must not be balanced.
    ApartmentScope() : m_initialized(SUCCEEDED(CoInitialize(nullptr))) {}
    ~ApartmentScope() {
        if (m_initialized) CoUninitialize();
    }
    ApartmentScope(const ApartmentScope&) = delete;
    ApartmentScope& operator=(const ApartmentScope&) = delete;

private:
    bool m_initialized;
};

template <typename Client>
bool OpenClient(Client& client) {
    // The chain stops at the first failure, so Connect is tried only with a session and a client
    // name in place. Callers clear the session even on false, since it may exist by then.
    return SUCCEEDED(client.CreateSessionId()) && SUCCEEDED(client.SetClientName(kClientName)) &&
           SUCCEEDED(client.Connect());
}

// Waits twice on one receiver: for the callback that confirms the subscription, then, after
// ChainUninstall, for a state that ends the uninstall. Each step runs only if the one before it
// succeeded, which `answered` carries along. Each wait is given the full 30 minutes, so both
// together may take an hour.
int RunUninstall() {
    // Declared before the client that is given its address, so it is destroyed after it.
    CInstallReceiver receiver;
    InstallationClient client(&receiver, kInstallationManager);
    if (!OpenClient(client)) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_INSTL, "UninstallAll", u"The installation manager cannot be reached.");
        client.ClearSession();
        return QVIPH_UNINSTALL_FAILED;
    }
    const CQVRemoteObject subscriber(u"NoValueNeededHere", u"local");
    bool answered = SUCCEEDED(client.SubscribeToInstallationState(&subscriber, 1000));
    if (answered) {
        // The receiver takes its first state as the confirmation and drops it, so the uninstall is
        // requested only after that one has arrived.
        client.Listen(0, kUninstallWaitLimitMs, kUninstallPollMs, receiver.SubscribedFlag());
        // Listen can also end at its limit, so the receiver's flag decides whether the answer
        // came.
        answered = receiver.Subscribed();
    }
    if (answered) answered = SUCCEEDED(client.ChainUninstall());
    if (answered) {
        client.Listen(0, kUninstallWaitLimitMs, kUninstallPollMs, receiver.FinishedFlag());
        answered = receiver.Finished();
    }
    client.Disconnect();
    client.ClearSession();
    if (!answered) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_INSTL, "UninstallAll", u"The uninstall ended without its outcome.");
        return QVIPH_UNINSTALL_FAILED;
    }
    // Failed must be tested first: the receiver raises the reboot flag on failure as well, so
    // state 14 would otherwise return 3010 instead of 100.
    if (receiver.Failed()) return QVIPH_UNINSTALL_FAILED;
    return receiver.RebootNeeded() ? QVIPH_UNINSTALLED_RESTART_NEEDED : QVIPH_UNINSTALLED;
}

// Reports nothing back: a visible tray, a timeout and a failed connection all simply return to the
// caller.
void WaitForTrayReport() {
    CQVSerializableList<CStringW> path;
    path.AddTail(CStringW(kTrayVisible));
    // The receiver joins the path of each incoming package with this same function and compares
    // the strings, so both sides must be built alike; here the result is "TrayVisible/".
    const std::u16string joined = CQVUtilities::BuildRepositoryPath(path, path.GetCount());
    CDataReceiver receiver(kTrayVisible, joined.c_str());
    RepositoryClient client(&receiver, kDataRepository);
    if (OpenClient(client)) {
        const CQVRemoteObject subscriber(u"NONE{1F78DDA3-62AE-4763-8EBD-0CD5B2B4D081}", u"local");
        if (SUCCEEDED(client.DataSubscribe(&subscriber, path))) {
            client.Listen(0, kTrayWaitMs, kTrayPollMs, receiver.StopFlag());
        }
        client.Disconnect();
    }
    client.ClearSession();
}

}  // namespace

extern "C" {

int InstallStart(const char* installationId, int codePage) {
    try {
        EnsureLogging();
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_INSTL, "InstallStart", u"Install Process Started");
        QVTRACE(QV_LOGCAT_INSTL, "InstallStart");
        HelperState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        // A second start keeps the first one's connection and session.
        if (!state.installing) {
            // The library carries its own COM layer, so the caller's apartment
            // is not one it could see: it makes its own until InstallFinish.
            state.apartmentStarted = SUCCEEDED(CoInitialize(nullptr));
            state.endpoint.CreateSessionId();
            // The substitute serves both directions: it takes the endpoint's events from here on
            // and carries the proxy's sends in InstallProgress.
            state.endpoint.InitializeEndpoint(&state.substitute);
            state.installing = true;
            StartedSomething();
        }
        // Replaced on every call, so a second start changes the identifier and code page of later
        // reports while the connection stays.
        state.installationId = CStringW(FromThreadAnsi(installationId).c_str());
        state.codePage = static_cast<UINT>(codePage);
    } catch (...) {
    }
    return 0;
}

int InstallProgress(int first, int second, const char* text) {
    try {
        EnsureLogging();
        QVTRACE(QV_LOGCAT_INSTL, "InstallProgress");
        HelperState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        // The code page is the one the last InstallStart stored, read under the same lock; before
        // a start it is 0, which is CP_ACP.
        const std::u16string wide = FromInstallerCodePage(text, state.codePage);
        qvidl_framework_updates::InstallationManagerProxy proxy(&state.substitute, kInstallationManager);
        proxy.ReportProgress(state.installationId.GetString(), first, second, wide.c_str(), 0);
    } catch (...) {
    }
    return 0;
}

int InstallFinish(void) {
    try {
        EnsureLogging();
        {
            QVTRACE(QV_LOGCAT_INSTL, "InstallFinish");
            HelperState& state = State();
            std::lock_guard<std::mutex> guard(state.lock);
            state.endpoint.Disconnect();
            state.endpoint.ClearSession();
            // Comes after the endpoint is closed, and only if InstallStart's CoInitialize
            // succeeded. Clearing the flag keeps a second finish from uninitializing twice. COM
            // counts per thread, so this has to run on the thread that called InstallStart.
            if (state.apartmentStarted) CoUninitialize();
            state.apartmentStarted = false;
            state.installing = false;
        }
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_INSTL, "InstallFinish", u"Install Process Finished");
    } catch (...) {
    }
    return 0;
}

int UninstallAll(void) {
    try {
        // Declared first so that it is destroyed last, after RunUninstall has closed its client.
        ApartmentScope apartment;
        EnsureLogging();
        QVTRACE(QV_LOGCAT_INSTL, "UninstallAll");
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_INSTL, "UninstallAll", u"Uninstall Process Started");
        const int result = RunUninstall();
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_INSTL, "UninstallAll", u"Uninstall Process Finished");
        return result;
    } catch (...) {
        return QVIPH_UNINSTALL_FAILED;
    }
}

int IsProcessRunningA(const char* executableName) {
    try {
        EnsureLogging();
        if (executableName == nullptr) return 0;
        return IsProcessRunning(FromThreadAnsi(executableName)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void WaitForTrayVisible(void) {
    try {
        EnsureLogging();
        // The two bounds add up: 10 seconds for the service, then 30 for the tray. The tray wait
        // is tried even when the service was not seen running.
        WaitForConsumerService();
        ApartmentScope apartment;
        WaitForTrayReport();
    } catch (...) {
    }
}

int LogToQALog(const char* text) {
    try {
        const std::u16string line = FromThreadAnsi(text);
        EnsureLogging();
        QVLOG_TEXT(QV_LOG_QA, QV_LOGCAT_QA, "LogToQALog", line.c_str());
    } catch (...) {
    }
    return 0;
}

}  // extern "C"
