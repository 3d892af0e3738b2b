/*
 * Turns command-line switches into calls on the remoting service and, for "/full", into opening
 * the main UI. ParseCommandLine lowers and scans the text into a set of flags, starts COM,
 * connects a synchronous client and hands both to Carry, then disconnects, frees the client and
 * closes COM in that order. SkipProgramName stands apart: it cuts the program name off a full
 * command line for a caller that needs only the arguments.
 */
#include "core/command_line.h"

#include <memory>
#include <new>
#include <string>

#include "core/tray_process_state.h"
#include "core/tray_utilities.h"
#include "logging/qv_function_trace.h"
#include "logging/qv_log.h"
#include "remoting/contracts/proxies.h"
#include "remoting/contracts/stubs.h"
#include "remoting/endpoint/synchronous_client.h"
#include "ui/main_dialog.h"
#include "win/com.h"

namespace qv::tray {

namespace {

constexpr char kFunction[] = "ParseCommandLine";

using WscClient =
    CQVSynchronousClient<qvidl_framework::WscManagerProxy, qvidl_framework::WscManagerStub, qvidl_framework::WscManager>;

struct Switches {
    bool enable = false;
    bool update = false;
    bool antispyware = false;
    bool antivirus = false;
    bool firewall = false;
    bool full = false;
};

// A plain search anywhere in the text lowered A-Z: a longer word that begins
// with a switch counts as that switch.
Switches FindSwitches(std::u16string text) {
    for (char16_t& unit : text) {
        if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
    }
    const auto has = [&](const char16_t* name) { return text.find(name) != std::u16string::npos; };
    return {has(u"/enable"), has(u"/update"), has(u"/as"), has(u"/av"), has(u"/fw"), has(u"/full")};
}

// The switches combine: "/enable /as /fw" makes the calls EnableWscStatus(0, 1) and
// EnableWscStatus(2, 1), while "/enable" without a product switch makes none. "/full" is
// independent of the others and comes last, while the client is still connected.
void Carry(const Switches& switches, WscClient& client) {
    constexpr DWORD kExtra = 1;
    if (switches.enable) {
        if (switches.antispyware) client.EnableWscStatus(0, kExtra);
        if (switches.antivirus) client.EnableWscStatus(1, kExtra);
        if (switches.firewall) client.EnableWscStatus(2, kExtra);
    }
    // Always product 1, also when only "/as" was given.
    if (switches.update && (switches.antispyware || switches.antivirus)) client.UpdateASAVDefs(1, kExtra);
    if (switches.full) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kFunction, u"Attempting to open mainUI");
        const DWORD result = CQVTrayUtilities::LoadMainUI();
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kFunction, u"LoadMainUI result: %d", result);
        // Only this result brings up a message; any other one is just logged. Installation states
        // 4 and 5 choose the installing message over the file-not-found one.
        if (result == ERROR_FILE_NOT_FOUND) {
            const INT state = ProcessState().installationState.load();
            if (state == 4 || state == 5) {
                CQVTrayMainDialog::ShowInstallingMessage();
            } else {
                CQVTrayMainDialog::ShowFileNotFound();
            }
        }
    }
}

}  // namespace

// Returns a pointer into the caller's text, not a copy, so that text must outlive the result. For
// "C:\a b\t.exe" /full with the quotes in place, it points at /full; with no arguments it points
// at the terminator.
LPCWSTR SkipProgramName(LPCWSTR commandLine) {
    if (commandLine == nullptr) return nullptr;
    LPCWSTR at = commandLine;
    if (*at == u'"') {
        ++at;
        while (*at != 0 && *at != u'"') ++at;
        // An unclosed quote has already run to the terminator, which must not be stepped over.
        if (*at == u'"') ++at;
    } else {
        while (*at > u' ') ++at;
    }
    while (*at != 0 && *at <= u' ') ++at;
    return at;
}

void ParseCommandLine(LPCWSTR commandLine) {
    QVTRACE(QV_LOGCAT_GENRL, kFunction);
    if (commandLine == nullptr) return;
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kFunction, u"lpCommandLine: %s", commandLine);
    const std::u16string text = commandLine;
    if (text.empty()) return;
    const Switches switches = FindSwitches(text);

    const HRESULT apartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        // The client goes before COM does.
        auto client = std::unique_ptr<WscClient>(new (std::nothrow) WscClient(nullptr, u"WscManager"));
        if (client != nullptr) {
            client->CreateSessionId();
            client->SetClientName(u"QVTrayClient");
            client->Connect();
            // Catching here lets Disconnect and the COM clean-up below run even when a switch
            // throws.
            try {
                Carry(switches, *client);
            } catch (...) {
                QVLOG(QV_LOG_ERROR, QV_LOGCAT_GENRL, kFunction, u"Caught an error: %u", GetLastError());
            }
            client->Disconnect();
        }
    }
    // S_FALSE, given when COM was already started on this thread, also counts as success and needs
    // its own CoUninitialize. A failed start, such as a thread already in another apartment model,
    // must not be balanced, or it would undo someone else's start.
    if (SUCCEEDED(apartment)) CoUninitialize();
}

}  // namespace qv::tray
