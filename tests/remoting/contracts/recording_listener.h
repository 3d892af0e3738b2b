// One object behind every callback interface, writing down each call it gets
// as one line of text: the method and its arguments, records as their JSON.
#pragma once

#include <string>
#include <vector>

#include "remoting/contracts/listeners.h"
#include "win/cstring.h"
#include "win/types.h"

namespace qvtest {

using namespace qvidl_framework;
using qvidl_framework_licensing::GetDispatcherUserAccountListener;
using qvidl_framework_updates::InstallationStateListener;
using qvidl_framework_updates::PluginInfoListener;
using qvidl_framework_updates::QVInstallationEvent;
using qvidl_framework_updates::QVPluginInfo;
using qvidl_qcfcpp::Controller;
using qvidl_TrayIdl::IdleClient;

class RecordingListener : public Reply,
                          public DataSubscriber,
                          public InstallationStateListener,
                          public PluginInfoListener,
                          public StateListener,
                          public GetUrlListener,
                          public AlertDataLinkListener,
                          public GetDispatcherUserAccountListener,
                          public IdleClient,
                          public Controller,
                          public WscManager {
public:
    std::vector<std::u16string> calls;
    // What every handler answers.
    HRESULT answer = S_OK;

    HRESULT QueryInterface(REFIID, void** object) override {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT Result(ReplyResultParameter* result) override { return Note(u"Result", result); }
    HRESULT DataValuesUpdate(CQVSerializableList<DataValuePackage>* packages, bool* initial) override {
        return Note(u"DataValuesUpdate", packages, initial);
    }
    HRESULT OnInstallationStateChange(INT* state, CQVSerializableList<QVInstallationEvent>* events, LONGLONG* timestamp,
                                      INT* flags) override {
        return Note(u"OnInstallationStateChange", state, events, timestamp, flags);
    }
    HRESULT OnInstallationProgress(CStringW* first, INT* value, CStringW* second, CStringW* third,
                                   LONGLONG* timestamp) override {
        return Note(u"OnInstallationProgress", first, value, second, third, timestamp);
    }
    HRESULT OnPluginInfoChange(CQVSerializableList<QVPluginInfo>* plugins, INT* state, LONGLONG* timestamp) override {
        return Note(u"OnPluginInfoChange", plugins, state, timestamp);
    }
    HRESULT ServiceStateUpdate(QVServiceStateInfo* info) override { return Note(u"ServiceStateUpdate", info); }
    HRESULT OnGetUrlReply(CStringW* url) override { return Note(u"OnGetUrlReply", url); }
    HRESULT AlertDataLinkChanged(CQVSerializableList<QVAlertDataItem>* items, INT* value, INT* kind) override {
        return Note(u"AlertDataLinkChanged", items, value, kind);
    }
    HRESULT AlertDataLinkRemoved(QVAlertDataLinkItem* item, INT* value) override {
        return Note(u"AlertDataLinkRemoved", item, value);
    }
    HRESULT NumAlertDataLinks(INT* count) override { return Note(u"NumAlertDataLinks", count); }
    HRESULT AlertDataLinkEntriesCleared(INT* value) override { return Note(u"AlertDataLinkEntriesCleared", value); }
    HRESULT OnGetDispatcherUserAccountReply(bool* success, bool* accountExists, bool* third) override {
        return Note(u"OnGetDispatcherUserAccountReply", success, accountExists, third);
    }
    HRESULT OnStandByInitiated() override { return Note(u"OnStandByInitiated"); }
    HRESULT OnStandByResume() override { return Note(u"OnStandByResume"); }
    HRESULT ExitRequest() override { return Note(u"ExitRequest"); }
    HRESULT RegisterWsc(INT* product, INT* value, bool* flag) override {
        return Note(u"RegisterWsc", product, value, flag);
    }
    HRESULT UpdateWscStatus(INT* product, INT* status, bool* flag, LONGLONG* value) override {
        return Note(u"UpdateWscStatus", product, status, flag, value);
    }
    HRESULT UnRegisterWsc(INT* product) override { return Note(u"UnRegisterWsc", product); }
    HRESULT EnableWscStatus(INT* product) override { return Note(u"EnableWscStatus", product); }
    HRESULT UpdateASAVDefs(INT* product) override { return Note(u"UpdateASAVDefs", product); }
    HRESULT RetrieveCurWSCStatus() override { return Note(u"RetrieveCurWSCStatus"); }

private:
    static std::u16string Text(const CStringW* value) { return u"\"" + value->Str() + u"\""; }
    static std::u16string Text(const INT* value) { return Number(*value); }
    static std::u16string Text(const LONGLONG* value) { return Number(*value); }
    static std::u16string Text(const bool* value) { return *value ? u"true" : u"false"; }
    static std::u16string Text(const CQVSerializable* value) {
        std::u16string text;
        value->SerializeToString(text);
        return text;
    }
    template <typename Value>
    static std::u16string Number(Value value) {
        const std::string digits = std::to_string(value);
        return std::u16string(digits.begin(), digits.end());
    }

    // "Method(a|b|c)"; a null argument shows as "null".
    template <typename... Args>
    HRESULT Note(const char16_t* method, Args*... args) {
        std::u16string line = method;
        line += u"(";
        bool first = true;
        ((line += (first ? u"" : u"|"), line += (args != nullptr ? Text(args) : u"null"), first = false), ...);
        line += u")";
        calls.push_back(line);
        return answer;
    }
};

}  // namespace qvtest
