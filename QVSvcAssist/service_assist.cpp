#include "service_assist.h"

#include "action_request.h"
#include "crash/crash_handlers.h"
#include "logging/qv_log.h"
#include "post_upgrade_maintenance.h"
#include "url_receiver.h"
#include "utilities/command_line_parser.h"
#include "utilities/qv_utilities.h"
#include "win/casefold.h"
#include "win/com.h"

namespace qv::svcassist {

namespace {

bool HasActionSwitch(const CQVCommandLineParser& parser) {
    for (const char16_t* name : {u"/full", u"/quick", u"/custom", u"/update"}) {
        if (parser.IsParameterPresent(name)) return true;
    }
    return false;
}

void RunChosenJob(const CQVCommandLineParser& parser) {
    if (parser.IsParameterPresent(u"help")) {
        CUrlReceiver receiver;
        receiver.RequestUrl();
        return;
    }
    std::u16string parent;
    CQVUtilities::GetParentProcessName(parent);
    if (IsBrowserParent(parent) || HasActionSwitch(parser)) {
        RequestAction(ChooseAction(parser));
        return;
    }
    RunPostUpgradeMaintenance();
}

}  // namespace

bool IsBrowserParent(const std::u16string& parentName) {
    const std::u16string lower = qv::ToLowerCase(parentName);
    for (const char16_t* browser : {u"ieuser.exe", u"firefox", u"iexplore"}) {
        if (lower.find(browser) != std::u16string::npos) return true;
    }
    return false;
}

int RunServiceAssist(LPCWSTR commandLine) {
    const bool logging =
        SUCCEEDED(CQVLog::Initialize(0, 0, 0, 1, 0xF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, nullptr, TRUE, nullptr));
    InstallCrashHandlers();
    const bool apartment = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    {
        CQVCommandLineParser parser;
        parser.Parse(commandLine);
        RunChosenJob(parser);
    }
    if (apartment) CoUninitialize();
    if (logging) CQVLog::Shutdown();
    return 0;
}

}  // namespace qv::svcassist
