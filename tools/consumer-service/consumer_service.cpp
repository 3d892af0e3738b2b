/*
 * Runs the simulated service: it opens the repository, applies a scenario, listens for control
 * commands and registers a class factory that makes one object per activation. All objects,
 * scenario sections and commands work on the same core, so a change made through the control
 * socket is seen by the connected clients' contracts. Scenario files and commands share the JSON
 * readers below, which fill in defaults for optional members and throw on wrong types;
 * ApplyScenario and Command turn those exceptions into error results. Start must come before
 * clients can connect, and Stop undoes it. A stop command only wakes WaitForStopRequest and leaves
 * the teardown to a separate call of Stop.
 */
#include "consumer_service.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "consumer_identity.h"
#include "alert_json.h"
#include "consumer_object.h"
#include "control_server.h"
#include "long_operations.h"
#include "system_broadcasts.h"
#include "scenario_steps.h"
#include "menu_items.h"
#include "win/com.h"
#include "win/machine.h"
#include "win/utf.h"

namespace qv::consumer {

// Creates the folder on each call, open to its owner alone. The result of mkdir is not looked at,
// because the folder normally exists after the first call; a real failure shows up when a file in
// it is opened.
std::string ServiceFolder() {
    const std::string folder = qv::machine::RunFolder() + "/consumer-service";
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

// Goes through ServiceFolder, so asking for the path also creates the folder the socket needs.
std::string ControlSocketPath() { return ServiceFolder() + "/control.sock"; }

// Makes a new CQVConsumerObject for each activation, all on the one core. Its reference counts are
// constants, so no Release from COM can delete it; the unique_ptr in the service decides its
// lifetime.
class ConsumerService::Factory final : public IClassFactory {
public:
    explicit Factory(ConsumerCore& core) : m_core(core) {}
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            // No AddRef is needed here, since the count is fixed.
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Owned by the service, which outlives its registration.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // The out pointer is already null at this point, so a refused aggregation leaves the
        // caller nothing to release.
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* made = new CQVConsumerObject(m_core);
        const HRESULT hr = made->QueryInterface(riid, object);
        // The object starts with one reference and a successful query adds a second, so this
        // leaves the caller with the only one. When the query fails, this call drops the count
        // from 1 to 0 and deletes the object.
        made->Release();
        return hr;
    }
    // Locks are not counted: how long the service runs depends on Start and Stop, not on its
    // clients.
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    ConsumerCore& m_core;
};

// The core is built first because the factory and the steps keep references to it. It is also the
// first member declared, so it is destroyed after both of them.
ConsumerService::ConsumerService() : m_core(std::make_unique<ConsumerCore>(ServiceFolder() + "/calls.jsonl")) {
    m_factory = std::make_unique<Factory>(*m_core);
    m_steps = std::make_unique<ScenarioSteps>(*m_core);
}

ConsumerService::~ConsumerService() { Stop(); }

// Brings the parts up in dependency order, with the class registered last, so that no client can
// connect before the repository, the scenario and the control socket are ready. A failure returns
// at once and leaves the earlier parts as they are; Stop, which the destructor also calls, clears
// them away.
HRESULT ConsumerService::Start(const ServiceOptions& options) {
    // Needed before the class is registered, because calls from another process have to be
    // marshalled from the first one on.
    qv::remoting::RegisterQVConsumerMarshaller();
    // Must precede the scenario, whose values, menu items and alerts are saved through the core.
    HRESULT hr = m_core->OpenRepository(ServiceFolder() + "/repository.sqlite");
    if (FAILED(hr)) return hr;
    if (!options.scenarioFile.empty()) {
        std::ifstream file(options.scenarioFile);
        if (!file) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        std::stringstream text;
        text << file.rdbuf();
        std::string error;
        hr = ApplyScenario(text.str(), error);
        if (FAILED(hr)) return hr;
    }
    if (options.controlSocket) {
        m_control = std::make_unique<ControlServer>();
        // The handler captures this, so the control server must not outlive the service; Stop
        // destroys it.
        if (!m_control->Start(ControlSocketPath(), [this](const std::string& line) { return Command(line); })) {
            m_control.reset();
            return CO_E_SERVER_EXEC_FAILURE;
        }
    }
    // With REGCLS_MULTIPLEUSE one registration serves any number of activations. The cookie is
    // kept because Stop needs it to revoke the class.
    return CoRegisterClassObject(CLSID_QVConsumer, m_factory.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                 &m_cookie);
}

// The steps end first, so they no longer drive the core while the rest goes down; then new
// activations are cut off, and the control server goes last. A cookie of 0 means not registered,
// which lets a second call, or one after a failed Start, pass through.
void ConsumerService::Stop() {
    m_steps->Stop();
    if (m_cookie != 0) CoRevokeClassObject(m_cookie);
    m_cookie = 0;
    m_control.reset();
}

void ConsumerService::RequestStop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the mutex, so a waiter cannot check the flag, miss the notification and then sleep
    // for good. The flag is not cleared again: later waits return at once.
    m_stopping = true;
    m_stopRequested.notify_all();
}

void ConsumerService::WaitForStopRequest() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition covers spurious wakeups and a request that came before the wait began.
    m_stopRequested.wait(lock, [&] { return m_stopping; });
}

namespace {

// The member `key` of `json`, or an empty value when it is missing.
const nlohmann::json& Member(const nlohmann::json& json, const char* key) {
    // Static, because the function returns a reference. A null value iterates as empty, so callers
    // can loop over a missing list without checking for it. For a found member the reference
    // points into the caller's json, which has to stay alive during the loop.
    static const nlohmann::json kNone;
    const auto it = json.find(key);
    return it != json.end() ? *it : kNone;
}

// Returns E_INVALIDARG only when the path or name is missing; a member of the wrong type throws
// instead, so callers need a handler for both.
HRESULT ReadValue(const nlohmann::json& json, RepositoryPath& path, qvidl_framework::DataValue& value) {
    if (!json.is_object() || !json.contains("path") || !json.contains("name")) return E_INVALIDARG;
    // A JSON string iterates as a single element, so "path": "a" gives the same one-component path
    // as "path": ["a"].
    for (const auto& component : json.at("path")) path.push_back(qv::ToUtf16(component.get<std::string>()));
    value.valueName = qv::ToUtf16(json.at("name").get<std::string>()).c_str();
    for (const auto& text : Member(json, "values")) {
        value.values.AddTail(CStringW(qv::ToUtf16(text.get<std::string>()).c_str()));
    }
    // These defaults apply only to missing members; one that is present with a non-numeric type
    // throws.
    value.valueType = json.value("valueType", 3);
    value.updateType = json.value("updateType", 0);
    value.versionToken = json.value("versionToken", -1);
    return S_OK;
}

// A missing key reads as an empty string, while a key holding something other than a string
// throws.
std::u16string Text(const nlohmann::json& json, const char* key) {
    return qv::ToUtf16(json.value(key, std::string()));
}

// A number is a state alone (no events, the flags kept, the next time
// stamp); an object gives "state" and optionally "events", "timestamp", "flags".
void ApplyInstallationState(ConsumerCore& core, const nlohmann::json& json) {
    if (json.is_number()) {
        core.SetInstallationState(json.get<INT>());
        return;
    }
    // Starts from a fresh status, so what the object leaves out is reset and not kept: {"state":
    // 4} gives no events, flags 0 and the next time stamp, whereas the plain number 4 keeps the
    // flags.
    InstallationStatus status;
    // The one required member: at() throws when it is missing.
    status.state = json.at("state").get<INT>();
    status.flags = json.value("flags", 0);
    status.timestamp = json.contains("timestamp") ? json.at("timestamp").get<LONGLONG>() : core.NextInstallationTimestamp();
    for (const auto& entry : Member(json, "events")) {
        qvidl_framework_updates::QVInstallationEvent event;
        event.code = entry.value("code", 0);
        event.details = Text(entry, "details").c_str();
        event.eventType = entry.value("eventType", 0);
        event.timeStamp = entry.value("timeStamp", static_cast<LONGLONG>(0));
        status.events.push_back(event);
    }
    core.SetInstallationStatus(status);
}

// Every member is optional: {"value": 40} gives 40 with three empty texts and time stamp 0. Unlike
// the installation state, no next time stamp is drawn from the core.
InstallationProgress ReadProgress(const nlohmann::json& json) {
    InstallationProgress progress;
    progress.text = Text(json, "text");
    progress.value = json.value("value", 0);
    progress.textA = Text(json, "textA");
    progress.textB = Text(json, "textB");
    progress.timestamp = json.value("timestamp", static_cast<LONGLONG>(0));
    return progress;
}

// The list is built anew from the JSON, so plugins that are not named in it are absent from the
// result. A plugin entry without a state gets 0.
PluginInfo ReadPluginInfo(const nlohmann::json& json) {
    PluginInfo info;
    for (const auto& entry : Member(json, "plugins")) {
        qvidl_framework_updates::QVPluginInfo plugin;
        plugin.pluginName = Text(entry, "pluginName").c_str();
        plugin.state = entry.value("state", 0);
        info.plugins.push_back(plugin);
    }
    info.state = json.value("state", 0);
    info.timestamp = json.value("timestamp", static_cast<LONGLONG>(0));
    return info;
}

// A number is the state alone; an object may give every field of the record.
qvidl_framework::QVServiceStateInfo ReadServiceState(const nlohmann::json& json) {
    qvidl_framework::QVServiceStateInfo info;
    if (json.is_number()) {
        // The other fields keep what the record's constructor gave them.
        info.state = json.get<INT>();
        return info;
    }
    info.priority = json.value("priority", 0);
    info.resolveActionData = Text(json, "resolveActionData").c_str();
    info.resolveActionId = json.value("resolveActionId", 0);
    info.state = json.value("state", 0);
    info.stateObjectId = Text(json, "stateObjectId").c_str();
    return info;
}

}  // namespace

// Applies the sections in a fixed order, whatever their order in the text, and each as soon as it
// is read. Nothing is rolled back: if the second menu item has no name, all values and the first
// item stay saved. Every section is optional, and a text that is not valid JSON fails before
// anything is applied.
HRESULT ConsumerService::ApplyScenario(const std::string& text, std::string& error) {
    try {
        const nlohmann::json scenario = nlohmann::json::parse(text);
        for (const auto& entry : Member(scenario, "values")) {
            RepositoryPath path;
            qvidl_framework::DataValue value;
            if (FAILED(ReadValue(entry, path, value))) {
                error = "a value needs a path and a name";
                return E_INVALIDARG;
            }
            m_core->SaveValue(path, value);
        }
        for (const auto& entry : Member(scenario, "menuItems")) {
            RepositoryPath path;
            qvidl_framework::DataValue value;
            // The entry is turned back into text because ReadMenuItem takes a string, the same
            // form the menu-item command passes on.
            if (FAILED(ReadMenuItem(entry.dump(), path, value))) {
                error = "a menu item needs a name";
                return E_INVALIDARG;
            }
            m_core->SaveValue(path, value);
        }
        for (const auto& [id, url] : Member(scenario, "urls").items()) {
            // JSON keys are strings, so the id is converted: "12" becomes 12, and a key without a
            // leading number throws and ends the scenario with an error.
            m_core->SetUrl(std::stoi(id), qv::ToUtf16(url.get<std::string>()));
        }
        if (scenario.contains("installationState")) ApplyInstallationState(*m_core, scenario.at("installationState"));
        if (scenario.contains("pluginInfo")) m_core->SetPluginInfo(ReadPluginInfo(scenario.at("pluginInfo")));
        if (scenario.contains("serviceState")) m_core->SetServiceState(ReadServiceState(scenario.at("serviceState")));
        if (scenario.contains("uninstallSequence")) {
            m_core->SetUninstallSequence(scenario.at("uninstallSequence").get<std::vector<INT>>());
        }
        for (const auto& entry : Member(scenario, "longOperations")) {
            RepositoryPath path;
            qvidl_framework::DataValue value;
            // The reader fills in the error text itself, so none is set here.
            if (!ReadLongOperation(entry, path, value, error)) return E_INVALIDARG;
            m_core->SaveValue(path, value);
        }
        for (const auto& entry : Member(scenario, "broadcasts")) {
            SystemBroadcast broadcast;
            if (!ReadSystemBroadcast(entry, broadcast, error)) return E_INVALIDARG;
            SendSystemBroadcast(broadcast, m_core->Calls());
        }
        for (const auto& entry : Member(scenario, "alerts")) {
            qvidl_framework::QVAlert alert;
            if (FAILED(ReadAlert(entry, alert, error)) || FAILED(m_core->PublishAlert(alert))) {
                // PublishAlert returns only a result code, so the reason is supplied here unless
                // the reader has already given one.
                if (error.empty()) error = "the alert was not saved";
                return E_INVALIDARG;
            }
        }
        if (scenario.contains("steps") && !m_steps->Start(scenario.at("steps"), error)) return E_INVALIDARG;
        // Armed after the other sections, so the saves and broadcasts above run before this
        // scenario's faults are in place.
        for (const auto& [name, times] : Member(scenario, "faults").items()) {
            Fault fault;
            if (!ParseFault(name, fault)) {
                error = "unknown fault " + name;
                return E_INVALIDARG;
            }
            m_core->GetFaults().Arm(fault, times.get<unsigned>());
        }
        return S_OK;
    } catch (const std::exception& failure) {
        error = failure.what();
        return E_INVALIDARG;
    }
}

// Splits the line into a verb and the rest, and answers with "ok", "ok" and a number, "error" and
// a reason, or JSON for the queries. The verbs are tried from top to bottom, and the first match
// returns.
std::string ConsumerService::Command(const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    std::string rest;
    // Skips the blanks after the verb but keeps those inside the argument, so JSON, menu names and
    // file paths may contain spaces. Without an argument the rest stays empty.
    std::getline(words >> std::ws, rest);
    try {
        if (verb == "ping") return "ok";
        if (verb == "stop") {
            // Only raises the flag. Calling Stop here would destroy the control server while it is
            // still running this handler.
            RequestStop();
            return "ok";
        }
        if (verb == "calls") return m_core->Calls().ToJson();
        if (verb == "clear-calls") {
            m_core->Calls().Clear();
            return "ok";
        }
        if (verb == "fault") {
            std::istringstream fields(rest);
            std::string name;
            unsigned times = 1;
            fields >> name >> times;
            Fault fault;
            if (!ParseFault(name, fault)) return "error unknown fault " + name;
            // With "fault NAME" there is nothing left to read and times keeps its 1. A count that
            // is not a number makes the extraction store 0, and like an explicit 0 it is raised to
            // 1, so the command arms the fault at least once.
            m_core->GetFaults().Arm(fault, times == 0 ? 1 : times);
            return "ok";
        }
        if (verb == "exit-request") return "ok " + std::to_string(m_core->SendExitRequest());
        if (verb == "install-state") {
            ApplyInstallationState(*m_core, nlohmann::json::parse(rest));
            return "ok";
        }
        if (verb == "install-progress") {
            m_core->SendInstallationProgress(ReadProgress(nlohmann::json::parse(rest)));
            return "ok";
        }
        if (verb == "plugins") {
            m_core->SetPluginInfo(ReadPluginInfo(nlohmann::json::parse(rest)));
            return "ok";
        }
        if (verb == "service-state") {
            m_core->SetServiceState(ReadServiceState(nlohmann::json::parse(rest)));
            return "ok";
        }
        if (verb == "delete-value") {
            const nlohmann::json value = nlohmann::json::parse(rest);
            RepositoryPath path;
            // Unlike save-value, a missing path is no error here and reads as the empty path.
            for (const auto& component : Member(value, "path")) path.push_back(qv::ToUtf16(component.get<std::string>()));
            return SUCCEEDED(m_core->DeleteValue(path, Text(value, "name"))) ? "ok" : "error the value was not deleted";
        }
        if (verb == "uninstall-sequence") {
            std::istringstream fields(rest);
            std::vector<INT> states;
            // Reads up to the first word that is not a number: "3 5 8" gives three states, "3 x 8"
            // only the 3, and an empty argument an empty sequence.
            for (INT state; fields >> state;) states.push_back(state);
            m_core->SetUninstallSequence(states);
            return "ok";
        }
        if (verb == "url") {
            std::istringstream fields(rest);
            INT id = 0;
            std::string url;
            fields >> id >> std::ws;
            // Takes everything after the id, spaces included; with an id alone the text is empty.
            std::getline(fields, url);
            m_core->SetUrl(id, qv::ToUtf16(url));
            return "ok";
        }
        if (verb == "save-value") {
            RepositoryPath path;
            qvidl_framework::DataValue value;
            // The parse may throw as well; the handler at the end then answers with the parser's
            // message instead of this one.
            if (FAILED(ReadValue(nlohmann::json::parse(rest), path, value))) return "error a value needs a path and a name";
            return SUCCEEDED(m_core->SaveValue(path, value)) ? "ok" : "error the value was not saved";
        }
        if (verb == "long-operation") {
            RepositoryPath path;
            qvidl_framework::DataValue value;
            std::string error;
            if (!ReadLongOperation(nlohmann::json::parse(rest), path, value, error)) return "error " + error;
            return SUCCEEDED(m_core->SaveValue(path, value)) ? "ok" : "error the value was not saved";
        }
        if (verb == "broadcast") {
            SystemBroadcast broadcast;
            std::string error;
            if (!ReadSystemBroadcast(nlohmann::json::parse(rest), broadcast, error)) return "error " + error;
            return "ok " + std::to_string(SendSystemBroadcast(broadcast, m_core->Calls()));
        }
        if (verb == "menu-item") {
            RepositoryPath path;
            qvidl_framework::DataValue value;
            if (FAILED(ReadMenuItem(rest, path, value))) return "error a menu item needs a name";
            return SUCCEEDED(m_core->SaveValue(path, value)) ? "ok" : "error the menu item was not saved";
        }
        if (verb == "remove-menu-item") {
            // Told to the subscribers as the last value with update type 2.
            return SUCCEEDED(m_core->DeleteValue({u"menus"}, qv::ToUtf16(rest))) ? "ok" : "error the menu item was not removed";
        }
        // Offered the verbs that matched nothing above. An empty result means the verb is not one
        // of its own, and the search goes on below; a verb it answers never reaches the later
        // branches.
        if (auto answer = m_core->SignIn().Command(*m_core, verb, rest)) return *answer;
        if (verb == "delete-values") {
            // Every value at the path, reported to the subscribers as removed.
            RepositoryPath path;
            // The argument is the path array itself, not an object with a "path" member as in
            // delete-value.
            for (const auto& component : nlohmann::json::parse(rest)) path.push_back(qv::ToUtf16(component.get<std::string>()));
            return "ok " + std::to_string(m_core->DeleteValuesReported(path));
        }
        if (verb == "alert") {
            qvidl_framework::QVAlert alert;
            std::string error;
            if (FAILED(ReadAlert(nlohmann::json::parse(rest), alert, error))) return "error " + error;
            return SUCCEEDED(m_core->PublishAlert(alert)) ? "ok" : "error the alert was not saved";
        }
        if (verb == "alert-answer") {
            // alert-answer ID [LIMIT_MS]: the first answer, waited for.
            std::istringstream fields(rest);
            std::string id;
            long limit = 0;
            fields >> id >> limit;
            // A missing limit leaves 0 ms. With a limit, this command does not return until the
            // wait ends, so its answer is held back that long.
            const auto answer = m_core->Answers().WaitForAnswer(FullAlertId(id), std::chrono::milliseconds(limit));
            return answer ? "ok " + *answer : "error no answer";
        }
        if (verb == "alert-events") return nlohmann::json(m_core->Answers().Events(FullAlertId(rest))).dump();
        if (verb == "game-mode") {
            // Compared exactly, so "On" or an empty argument is refused and does not count as off.
            if (rest != "on" && rest != "off") return "error game-mode on|off";
            return SUCCEEDED(m_core->SetGameMode(rest == "on")) ? "ok" : "error the value was not saved";
        }
        // An argument without a leading number makes stoi throw, which the handler below turns
        // into an error answer.
        if (verb == "notifications") return "ok " + std::to_string(m_core->SendNotificationCount(std::stoi(rest)));
        if (verb == "steps") return m_steps->Status();
        if (verb == "scenario") {
            // The path is opened by the service process, so a relative one is resolved against
            // that process's working directory.
            std::ifstream file(rest);
            if (!file) return "error cannot read " + rest;
            std::stringstream text;
            text << file.rdbuf();
            std::string error;
            return SUCCEEDED(ApplyScenario(text.str(), error)) ? "ok" : "error " + error;
        }
    } catch (const std::exception& failure) {
        // Bad JSON, wrong member types and unreadable numbers from the branches above all end
        // here, so one bad command gets an error answer and the service keeps running.
        return std::string("error ") + failure.what();
    }
    return "error unknown command " + verb;
}

}  // namespace qv::consumer
