// Every method of every proxy called once, with the request it must send,
// written by hand from the interface definitions.
#pragma once

#include <functional>
#include <string>

#include "contract_test_support.h"
#include "remoting/contracts/proxies.h"

namespace qvtest::proxy_cases {

using namespace qvidl_framework;
using qvidl_framework_licensing::LicenseManagerProxy;
using qvidl_framework_updates::InstallationManagerProxy;
using qvidl_qcfcpp::ConduitListenerProxy;
using qvidl_qcfcpp::ObjectCategoryListenerProxy;
using qvidl_qcfcpp::PowerEventListenerProxy;
using qvidl_qcfcpp::SessionListenerProxy;
using qvidl_qcfcpp::TimeChangeListenerProxy;
using qvidl_TrayIdl::IdleClientProxy;
using qvtest::Strings;

inline const CQVRemoteObject kSelf(u"TrayObject_1", u"local");

// The destination a request is addressed to.
struct Route {
    const char16_t* conduit;
    const char16_t* contract;
    const char16_t* object;
};

inline constexpr Route kDataRepository{u"Server", u"framework.DataRepository", u"DataRepository"};
inline constexpr Route kActionBroker{u"Server", u"framework.ActionBroker", u"ActionBroker"};
inline constexpr Route kAlertManager{u"Server", u"framework.AlertManager", u"AlertManager"};
inline constexpr Route kInstallationManager{u"Server", u"framework.updates.InstallationManager", u"InstallationManager"};

struct ProxyCase {
    const char* name;
    std::function<HRESULT(IQVInterop*)> call;
    Route route;
    const char16_t* method;
    const char16_t* payload;
};

template <typename Proxy>
Proxy At(IQVInterop* interop, const Route& route) {
    return Proxy(interop, CQVRemoteObject(route.object, route.conduit));
}

inline DataValue TrayVisibleValue() {
    DataValue value;
    value.valueName = u"TrayVisible";
    value.valueType = 3;
    value.values.AddTail(u"true");
    value.versionToken = -1;
    return value;
}

inline const ProxyCase kCases[] = {
    // "framework.DataRepository"
    {"DataSaveValue",
     [](IQVInterop* i) { return At<DataRepositoryProxy>(i, kDataRepository).DataSaveValue(&kSelf, Strings(u"TrayVisible"), TrayVisibleValue()); },
     kDataRepository, u"DataSaveValue",
     uR"("TrayObject_1"~""["TrayVisible"]~""{"updateType":0,"userTag":0,"valueName":"TrayVisible","valueType":3,"values":["true"],"versionToken":-1})"},
    {"DataSubscribe",
     [](IQVInterop* i) { return At<DataRepositoryProxy>(i, kDataRepository).DataSubscribe(&kSelf, Strings(u"TrayVisible")); },
     kDataRepository, u"DataSubscribe", uR"("TrayObject_1"~""["TrayVisible"])"},
    {"DataUnsubscribeAll",
     [](IQVInterop* i) { return At<DataRepositoryProxy>(i, kDataRepository).DataUnsubscribeAll(&kSelf); },
     kDataRepository, u"DataUnsubscribeAll", uR"("TrayObject_1")"},
    {"DataSubscribeEx",
     [](IQVInterop* i) { return At<DataRepositoryProxy>(i, kDataRepository).DataSubscribeEx(&kSelf, Strings(u"Framework", u"Accounts")); },
     kDataRepository, u"DataSubscribeEx", uR"("TrayObject_1"~""["Framework","Accounts"])"},
    {"DataSavePackage",
     [](IQVInterop* i) {
         DataValuePackage package;
         package.path = Strings(u"Framework");
         package.sequence = 7;
         return At<DataRepositoryProxy>(i, kDataRepository).DataSavePackage(&kSelf, package);
     },
     kDataRepository, u"DataSavePackage", uR"("TrayObject_1"~""{"dataValues":[],"path":["Framework"],"sequence":7})"},
    {"DataDeleteValue",
     [](IQVInterop* i) { return At<DataRepositoryProxy>(i, kDataRepository).DataDeleteValue(&kSelf, Strings(u"a", u"b"), u"Login"); },
     kDataRepository, u"DataDeleteValue", uR"("TrayObject_1"~""["a","b"]~"""Login")"},
    {"DataDeleteValues",
     [](IQVInterop* i) { return At<DataRepositoryProxy>(i, kDataRepository).DataDeleteValues(&kSelf, Strings(u"a"), Strings(u"x", u"y")); },
     kDataRepository, u"DataDeleteValues", uR"("TrayObject_1"~""["a"]~""["x","y"])"},
    {"SetPersistence",
     [](IQVInterop* i) { return At<DataRepositoryProxy>(i, kDataRepository).SetPersistence(&kSelf, Strings(u"a"), false); },
     kDataRepository, u"SetPersistence", uR"("TrayObject_1"~""["a"]~""false)"},
    {"DataDeleteNode",
     [](IQVInterop* i) { return At<DataRepositoryProxy>(i, kDataRepository).DataDeleteNode(&kSelf, Strings(u"marketing", u"emergency")); },
     kDataRepository, u"DataDeleteNode", uR"("TrayObject_1"~""["marketing","emergency"])"},

    // "framework.ActionBroker"
    {"RequestActionWithData",
     [](IQVInterop* i) {
         const CQVRemoteObject target(u"InstallationManager", u"Server");
         return At<ActionBrokerProxy>(i, kActionBroker).RequestActionWithData(&target, &kSelf, 2, CQVSerializableList<DataValuePackage>());
     },
     kActionBroker, u"RequestActionWithData", uR"("InstallationManager"~"""TrayObject_1"~""2~""[])"},
    {"RequestActionWithDataPath",
     [](IQVInterop* i) {
         const CQVRemoteObject target(u"antimalware", u"Server");
         const CQVRemoteObject source(u"QVSvcAssist", u"local");
         return At<ActionBrokerProxy>(i, kActionBroker)
             .RequestActionWithDataPath(&target, &source, 3, Strings(u"Framework", u"KELDO", u"Sweep", u"CustomOptions"));
     },
     kActionBroker, u"RequestActionWithDataPath",
     uR"("antimalware"~"""QVSvcAssist"~""3~""["Framework","KELDO","Sweep","CustomOptions"])"},

    // "framework.AlertManager"
    {"SubmitAlert",
     [](IQVInterop* i) {
         QVAlert alert;
         alert.alertId = u"a";
         alert.alertType = 2;
         alert.bRespondIfNoListener = true;
         return At<AlertManagerProxy>(i, kAlertManager).SubmitAlert(&kSelf, alert, Strings(u"TRAY_APP", u"g"));
     },
     kAlertManager, u"SubmitAlert",
     uR"("TrayObject_1"~""{"alertData":[],"alertId":"a","alertState":0,"alertType":2,"alertUserSID":"",)"
     uR"("bAutoHandleTimeout":false,"bForceAlertForGameMode":false,"bRespondIfNoListener":true,)"
     uR"("bResponseAcceptsAlways":false,"data":"","defaultActionId":0,"expires":0,"notificationDrawerIds":[],)"
     uR"("responseObjectId":"","templatePath":[]}~""["TRAY_APP","g"])"},
    {"SubmitAlertWithTemplate",
     [](IQVInterop* i) {
         QVAlertTemplate alertTemplate;
         alertTemplate.alertTemplateType = 3;
         return At<AlertManagerProxy>(i, kAlertManager).SubmitAlertWithTemplate(&kSelf, QVAlert(), alertTemplate, Strings());
     },
     kAlertManager, u"SubmitAlertWithTemplate",
     uR"("TrayObject_1"~""{"alertData":[],"alertId":"","alertState":0,"alertType":0,"alertUserSID":"",)"
     uR"("bAutoHandleTimeout":false,"bForceAlertForGameMode":false,"bRespondIfNoListener":false,)"
     uR"("bResponseAcceptsAlways":false,"data":"","defaultActionId":0,"expires":0,"notificationDrawerIds":[],)"
     uR"("responseObjectId":"","templatePath":[]}~""{"alertTemplateType":3,"items":[]}~""[])"},
    {"AddAlertDataItem",
     [](IQVInterop* i) {
         return At<AlertManagerProxy>(i, kAlertManager)
             .AddAlertDataItem(u"src", u"id", u"title", u"", CQVSerializableList<QVAlertTemplateItem>(),
                               CQVSerializableList<QVAlertTemplateItem>(), QVAlertExpires(),
                               CQVSerializableList<QVAlertCheckbox>());
     },
     kAlertManager, u"AddAlertDataItem",
     uR"("src"~"""id"~"""title"~""""~""[]~""[]~""{"caption":"","expires":0}~""[])"},
    {"AddAlertDataItems",
     [](IQVInterop* i) {
         CQVSerializableList<QVAlertDataItem> items;
         QVAlertDataItem item;
         item.source = u"s";
         items.AddTail(item);
         return At<AlertManagerProxy>(i, kAlertManager).AddAlertDataItems(items);
     },
     kAlertManager, u"AddAlertDataItems",
     uR"([{"alertId":"","description":"","itemDataBaseId":0,"numGroupBy":0,"serializedActionsList":"",)"
     uR"("serializedCheckboxList":"","serializedDetailsList":"","serializedExpires":"","source":"s","stringId":"",)"
     uR"("timestamp":0,"title":""}])"},
    {"AddAlertDataLinkItem",
     [](IQVInterop* i) {
         return At<AlertManagerProxy>(i, kAlertManager)
             .AddAlertDataLinkItem(u"prov", u"name", u"", u"", Strings(u"Alerts", u"1"), u"S-1", 1700000000000LL, 2);
     },
     kAlertManager, u"AddAlertDataLinkItem",
     uR"("prov"~"""name"~""""~""""~""["Alerts","1"]~"""S-1"~""1700000000000~""2)"},
    {"AddAlertDataLinkItems",
     [](IQVInterop* i) {
         return At<AlertManagerProxy>(i, kAlertManager)
             .AddAlertDataLinkItems(CQVSerializableList<QVAlertDataLinkItem>(), Strings(), 1);
     },
     kAlertManager, u"AddAlertDataLinkItems", uR"([]~""[]~""1)"},
    {"RemoveAlertDataLinkItem",
     [](IQVInterop* i) {
         return At<AlertManagerProxy>(i, kAlertManager).RemoveAlertDataLinkItem(u"prov", u"name", u"", u"", Strings(), u"", 2);
     },
     kAlertManager, u"RemoveAlertDataLinkItem", uR"("prov"~"""name"~""""~""""~""[]~""""~""2)"},
    {"SubscribeToAlertStateOnPath",
     [](IQVInterop* i) { return At<AlertManagerProxy>(i, kAlertManager).SubscribeToAlertStateOnPath(&kSelf, &kSelf, 1, Strings()); },
     kAlertManager, u"SubscribeToAlertStateOnPath", uR"("TrayObject_1"~"""TrayObject_1"~""1~""[])"},
    {"UnsubscribeFromAlertStateOnPath",
     [](IQVInterop* i) { return At<AlertManagerProxy>(i, kAlertManager).UnsubscribeFromAlertStateOnPath(&kSelf, &kSelf, 1, Strings()); },
     kAlertManager, u"UnsubscribeFromAlertStateOnPath", uR"("TrayObject_1"~"""TrayObject_1"~""1~""[])"},
    {"SendAlertResponse",
     [](IQVInterop* i) {
         QVAlertResponse response;
         response.alertId = u"Alerts/1";
         response.timeout = true;
         return At<AlertManagerProxy>(i, kAlertManager).SendAlertResponse(&kSelf, u"InstallationManager", 4, response);
     },
     kAlertManager, u"SendAlertResponse",
     uR"("TrayObject_1"~"""InstallationManager"~""4~""{"alertId":"Alerts/1","checkboxValues":0,"data":"","timeout":true})"},
    {"UpdateAlertState",
     [](IQVInterop* i) { return At<AlertManagerProxy>(i, kAlertManager).UpdateAlertState(&kSelf, Strings(u"Alerts", u"1"), 2); },
     kAlertManager, u"UpdateAlertState", uR"("TrayObject_1"~""["Alerts","1"]~""2)"},
    {"DeleteAlert",
     [](IQVInterop* i) { return At<AlertManagerProxy>(i, kAlertManager).DeleteAlert(&kSelf, Strings(u"Alerts", u"1")); },
     kAlertManager, u"DeleteAlert", uR"("TrayObject_1"~""["Alerts","1"])"},
    {"DeleteAlertWithTemplate",
     [](IQVInterop* i) { return At<AlertManagerProxy>(i, kAlertManager).DeleteAlertWithTemplate(&kSelf, Strings(u"Alerts", u"1")); },
     kAlertManager, u"DeleteAlertWithTemplate", uR"("TrayObject_1"~""["Alerts","1"])"},
    {"ListenForAlertDataLinkChanges",
     [](IQVInterop* i) { return AlertManagerProxy(i, u"Server", u"AlertManager").ListenForAlertDataLinkChanges(&kSelf, 2, u"S-1-5"); },
     kAlertManager, u"ListenForAlertDataLinkChanges", uR"("TrayObject_1"~""2~"""S-1-5")"},

    // "framework.DispatcherManager", "framework.ServiceStateManager"
    {"GetUrl",
     [](IQVInterop* i) {
         return DispatcherManagerProxy(i, CQVRemoteObject(u"DispatcherManager", u"Server")).GetUrl(&kSelf, 204, u"", u"", u"", 4242LL);
     },
     {u"Server", u"framework.DispatcherManager", u"DispatcherManager"}, u"GetUrl",
     uR"("TrayObject_1"~""204~""""~""""~""""~""4242)"},
    {"ListenForState",
     [](IQVInterop* i) {
         return ServiceStateManagerProxy(i, CQVRemoteObject(u"StateManager", u"Server")).ListenForState(&kSelf, Strings());
     },
     {u"Server", u"framework.ServiceStateManager", u"StateManager"}, u"ListenForState", uR"("TrayObject_1"~""[])"},

    // "framework.updates.InstallationManager"
    {"SubscribeToInstallationState",
     [](IQVInterop* i) { return At<InstallationManagerProxy>(i, kInstallationManager).SubscribeToInstallationState(&kSelf, 100); },
     kInstallationManager, u"SubscribeToInstallationState", uR"("TrayObject_1"~""100)"},
    {"SubscribeToPluginInfo",
     [](IQVInterop* i) { return At<InstallationManagerProxy>(i, kInstallationManager).SubscribeToPluginInfo(&kSelf); },
     kInstallationManager, u"SubscribeToPluginInfo", uR"("TrayObject_1")"},
    {"CancelDownloading",
     [](IQVInterop* i) { return At<InstallationManagerProxy>(i, kInstallationManager).CancelDownloading(); },
     kInstallationManager, u"CancelDownloading", u""},
    {"ReportProgress",
     [](IQVInterop* i) {
         return InstallationManagerProxy(i, u"InstallationManager").ReportProgress(u"{setup}", 3, 10, u"Copying files", 0LL);
     },
     {u"local", u"framework.updates.InstallationManager", u"InstallationManager"}, u"ReportProgress",
     uR"("{setup}"~""3~""10~"""Copying files"~""0)"},
    {"ChainUninstall",
     [](IQVInterop* i) { return InstallationManagerProxy(i, u"InstallationManager").ChainUninstall(); },
     {u"local", u"framework.updates.InstallationManager", u"InstallationManager"}, u"ChainUninstall", u""},

    // "framework.licensing.LicenseManager", "framework.WscManager"
    {"GetUserAccountsFromDispatcherServer",
     [](IQVInterop* i) {
         return LicenseManagerProxy(i, CQVRemoteObject(u"LicenseManager", u"Server")).GetUserAccountsFromDispatcherServer(&kSelf);
     },
     {u"Server", u"framework.licensing.LicenseManager", u"LicenseManager"}, u"GetUserAccountsFromDispatcherServer",
     uR"("TrayObject_1")"},
    {"EnableWscStatus",
     [](IQVInterop* i) { return WscManagerProxy(i, u"WscManager").EnableWscStatus(2); },
     {u"local", u"framework.WscManager", u"WscManager"}, u"EnableWscStatus", u"2"},
    {"UpdateASAVDefs",
     [](IQVInterop* i) { return WscManagerProxy(i, u"WscManager").UpdateASAVDefs(1); },
     {u"local", u"framework.WscManager", u"WscManager"}, u"UpdateASAVDefs", u"1"},

    // In-process contracts
    {"OnStandByInitiated",
     [](IQVInterop* i) { return IdleClientProxy(i, u"IdleClient_1").OnStandByInitiated(); },
     {u"local", u"TrayIdl.IdleClient", u"IdleClient_1"}, u"OnStandByInitiated", u""},
    {"OnStandByResume",
     [](IQVInterop* i) { return IdleClientProxy(i, u"IdleClient_1").OnStandByResume(); },
     {u"local", u"TrayIdl.IdleClient", u"IdleClient_1"}, u"OnStandByResume", u""},
    {"OnObjectCategoryStopped",
     [](IQVInterop* i) { return ObjectCategoryListenerProxy(i, u"local", u"Responder").OnObjectCategoryStopped(u"Tray"); },
     {u"local", u"qcfcpp.ObjectCategoryListener", u"Responder"}, u"OnObjectCategoryStopped", uR"("Tray")"},
    {"OnConduitEstablished",
     [](IQVInterop* i) { return ConduitListenerProxy(i, u"Watcher").OnConduitEstablished(u"Server: 1"); },
     {u"local", u"qcfcpp.ConduitListener", u"Watcher"}, u"OnConduitEstablished", uR"("Server: 1")"},
    {"OnConduitDestroyed",
     [](IQVInterop* i) { return ConduitListenerProxy(i, u"Watcher").OnConduitDestroyed(u"Server: 1"); },
     {u"local", u"qcfcpp.ConduitListener", u"Watcher"}, u"OnConduitDestroyed", uR"("Server: 1")"},
    {"OnSessionChange",
     [](IQVInterop* i) { return SessionListenerProxy(i, u"Watcher").OnSessionChange(5, 1); },
     {u"local", u"qcfcpp.SessionListener", u"Watcher"}, u"OnSessionChange", uR"(5~""1)"},
    {"OnPowerEvent",
     [](IQVInterop* i) { return PowerEventListenerProxy(i, u"Watcher").OnPowerEvent(4); },
     {u"local", u"qcfcpp.PowerEventListener", u"Watcher"}, u"OnPowerEvent", u"4"},
    {"OnTimeChange",
     [](IQVInterop* i) { return TimeChangeListenerProxy(i, u"Watcher").OnTimeChange(); },
     {u"local", u"qcfcpp.TimeChangeListener", u"Watcher"}, u"OnTimeChange", u""},
};

}  // namespace qvtest::proxy_cases
