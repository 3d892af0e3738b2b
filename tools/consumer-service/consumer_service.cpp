#include "consumer_service.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "consumer_identity.h"
#include "consumer_object.h"
#include "control_server.h"
#include "win/com.h"
#include "win/machine.h"
#include "win/utf.h"

namespace qv::consumer {

std::string ServiceFolder() {
    const std::string folder = qv::machine::RunFolder() + "/consumer-service";
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

std::string ControlSocketPath() { return ServiceFolder() + "/control.sock"; }

class ConsumerService::Factory final : public IClassFactory {
public:
    explicit Factory(ConsumerCore& core) : m_core(core) {}
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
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
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* made = new CQVConsumerObject(m_core);
        const HRESULT hr = made->QueryInterface(riid, object);
        made->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    ConsumerCore& m_core;
};

ConsumerService::ConsumerService() : m_core(std::make_unique<ConsumerCore>(ServiceFolder() + "/calls.jsonl")) {
    m_factory = std::make_unique<Factory>(*m_core);
}

ConsumerService::~ConsumerService() { Stop(); }

HRESULT ConsumerService::Start(const ServiceOptions& options) {
    qv::remoting::RegisterQVConsumerMarshaller();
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
        if (!m_control->Start(ControlSocketPath(), [this](const std::string& line) { return Command(line); })) {
            m_control.reset();
            return CO_E_SERVER_EXEC_FAILURE;
        }
    }
    return CoRegisterClassObject(CLSID_QVConsumer, m_factory.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                 &m_cookie);
}

void ConsumerService::Stop() {
    if (m_cookie != 0) CoRevokeClassObject(m_cookie);
    m_cookie = 0;
    m_control.reset();
}

void ConsumerService::RequestStop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    m_stopRequested.notify_all();
}

void ConsumerService::WaitForStopRequest() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stopRequested.wait(lock, [&] { return m_stopping; });
}

namespace {

// The member `key` of `json`, or an empty value when it is missing.
const nlohmann::json& Member(const nlohmann::json& json, const char* key) {
    static const nlohmann::json kNone;
    const auto it = json.find(key);
    return it != json.end() ? *it : kNone;
}

HRESULT ReadValue(const nlohmann::json& json, RepositoryPath& path, qvidl_framework::DataValue& value) {
    if (!json.is_object() || !json.contains("path") || !json.contains("name")) return E_INVALIDARG;
    for (const auto& component : json.at("path")) path.push_back(qv::ToUtf16(component.get<std::string>()));
    value.valueName = qv::ToUtf16(json.at("name").get<std::string>()).c_str();
    for (const auto& text : Member(json, "values")) {
        value.values.AddTail(CStringW(qv::ToUtf16(text.get<std::string>()).c_str()));
    }
    value.valueType = json.value("valueType", 3);
    value.updateType = json.value("updateType", 0);
    value.versionToken = json.value("versionToken", -1);
    return S_OK;
}

}  // namespace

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
        for (const auto& [id, url] : Member(scenario, "urls").items()) {
            m_core->SetUrl(std::stoi(id), qv::ToUtf16(url.get<std::string>()));
        }
        if (scenario.contains("installationState")) m_core->SetInstallationState(scenario.at("installationState"));
        if (scenario.contains("uninstallSequence")) {
            m_core->SetUninstallSequence(scenario.at("uninstallSequence").get<std::vector<INT>>());
        }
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

std::string ConsumerService::Command(const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    std::string rest;
    std::getline(words >> std::ws, rest);
    try {
        if (verb == "ping") return "ok";
        if (verb == "stop") {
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
            m_core->GetFaults().Arm(fault, times == 0 ? 1 : times);
            return "ok";
        }
        if (verb == "exit-request") return "ok " + std::to_string(m_core->SendExitRequest());
        if (verb == "install-state") {
            m_core->SetInstallationState(std::stoi(rest));
            return "ok";
        }
        if (verb == "uninstall-sequence") {
            std::istringstream fields(rest);
            std::vector<INT> states;
            for (INT state; fields >> state;) states.push_back(state);
            m_core->SetUninstallSequence(states);
            return "ok";
        }
        if (verb == "url") {
            std::istringstream fields(rest);
            INT id = 0;
            std::string url;
            fields >> id >> std::ws;
            std::getline(fields, url);
            m_core->SetUrl(id, qv::ToUtf16(url));
            return "ok";
        }
        if (verb == "save-value") {
            RepositoryPath path;
            qvidl_framework::DataValue value;
            if (FAILED(ReadValue(nlohmann::json::parse(rest), path, value))) return "error a value needs a path and a name";
            return SUCCEEDED(m_core->SaveValue(path, value)) ? "ok" : "error the value was not saved";
        }
        if (verb == "delete-values") {
            // Every value at the path, reported to the subscribers as removed.
            RepositoryPath path;
            for (const auto& component : nlohmann::json::parse(rest)) path.push_back(qv::ToUtf16(component.get<std::string>()));
            return "ok " + std::to_string(m_core->DeleteValuesReported(path));
        }
        if (verb == "scenario") {
            std::ifstream file(rest);
            if (!file) return "error cannot read " + rest;
            std::stringstream text;
            text << file.rdbuf();
            std::string error;
            return SUCCEEDED(ApplyScenario(text.str(), error)) ? "ok" : "error " + error;
        }
    } catch (const std::exception& failure) {
        return std::string("error ") + failure.what();
    }
    return "error unknown command " + verb;
}

}  // namespace qv::consumer
