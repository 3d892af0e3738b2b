// The contract description against the names the interface definitions give,
// listed here by hand: every record with its number of fields, every proxy
// method, every listener method, the stubs' comparison order and the server
// bases' interfaces. Nothing missing, nothing extra, nothing out of order.
#include "remoting/contracts/service/contracts_manifest.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using qv::contracts::ContractName;
using Names = std::vector<std::pair<std::string, std::string>>;

// Compares the names that the contract description reports with tables written out in this file.
// Listed turns a span of descriptions into owner and name pairs, and whole vectors are compared,
// so a wrong name, a repeated entry or a swapped pair fails just as a missing one does. Record
// fields are first folded into one count per record. The listener table serves two tests, once as
// it stands and once with the stub names derived from it. A change to the contracts therefore
// needs the matching change here, in the same position.
Names Listed(std::span<const ContractName> names) {
    Names out;
    // Keeps the order of the span and drops nothing, because order and duplicates are part of what
    // the tests compare.
    for (const ContractName& name : names) out.emplace_back(name.owner, name.name);
    return out;
}

TEST(ContractsManifestTest, EveryRecordWithItsFields) {
    // Only the number of fields is given for each record. A renamed field passes this test as long
    // as its owner and the count stay the same.
    const std::vector<std::pair<std::string, size_t>> records = {
        {"qvidl_framework::DataValue", 6},
        {"qvidl_framework::DataValuePackage", 3},
        {"qvidl_framework::ReplyResultParameter", 4},
        {"qvidl_framework::QVLongOperation", 17},
        {"qvidl_framework::QVServiceStateInfo", 5},
        {"qvidl_framework::QVAlertResponse", 4},
        {"qvidl_framework::MainUIPage", 2},
        {"qvidl_framework::QVMarketingMessage", 10},
        {"qvidl_framework::QVMenuItem", 13},
        {"qvidl_framework::QVAlert", 15},
        {"qvidl_framework::QVAlertDataItem", 12},
        {"qvidl_framework::QVAlertDataLinkItem", 12},
        {"qvidl_framework::QVAlertCheckbox", 3},
        {"qvidl_framework::QVAlertExpires", 2},
        {"qvidl_framework::QVAlertTemplateItem", 6},
        {"qvidl_framework::QVAlertTemplate", 2},
        {"qvidl_framework_updates::QVInstallationEvent", 4},
        {"qvidl_framework_updates::QVPluginInfo", 2},
        {"qvidl_qcfcpp::QVThreadDiagnostics", 2},
        {"qvidl_qcfcpp::QVDiagnostics", 4},
        {"qvidl_framework::DefUpdateRequest", 4},
    };
    // Built from the field descriptions in the same shape as the table above, so that the two can
    // be compared directly.
    std::vector<std::pair<std::string, size_t>> described;
    for (const ContractName& field : qv::contracts::DescribedRecordFields()) {
        // A new entry starts whenever the owner differs from that of the previous field. This
        // relies on a record's fields standing next to each other: if another record's field came
        // between them, the owner would be listed twice and the comparison would fail.
        if (described.empty() || described.back().first != field.owner) described.emplace_back(field.owner, 0);
        // Also runs for the field that opened the entry, which is why entries start at 0. Six
        // fields in a row owned by DataValue end as DataValue with 6; the next field, owned by
        // DataValuePackage, opens a new entry that stands at 1.
        ++described.back().second;
    }
    // Records appear here only through their fields, so one without any fields would never show up
    // in the described list.
    EXPECT_EQ(described, records);
    // Adds up the table itself, not the description, so that a record dropped from both sides at
    // once is still noticed. When a field is added, its record's count and this total both have to
    // change.
    size_t fields = 0;
    for (const auto& record : records) fields += record.second;
    EXPECT_EQ(fields, 132u);  // 128 of the contracts, 4 of the definition update request
}

TEST(ContractsManifestTest, EveryProxyMethod) {
    // Short names for the owners with the longest runs of methods. The strings must equal the
    // described owner exactly, including the namespace and the Proxy ending.
    const std::string repository = "qvidl_framework::DataRepositoryProxy";
    const std::string broker = "qvidl_framework::ActionBrokerProxy";
    const std::string alerts = "qvidl_framework::AlertManagerProxy";
    const std::string installation = "qvidl_framework_updates::InstallationManagerProxy";
    const Names methods = {
        {repository, "DataSaveValue"},
        {repository, "DataSubscribe"},
        {repository, "DataUnsubscribeAll"},
        {repository, "DataSubscribeEx"},
        {repository, "DataSavePackage"},
        {repository, "DataDeleteValue"},
        {repository, "DataDeleteValues"},
        {repository, "SetPersistence"},
        {repository, "DataDeleteNode"},
        {broker, "RequestActionWithData"},
        {broker, "RequestActionWithDataPath"},
        {alerts, "SubmitAlert"},
        {alerts, "SubmitAlertWithTemplate"},
        {alerts, "AddAlertDataItem"},
        {alerts, "AddAlertDataItems"},
        {alerts, "AddAlertDataLinkItem"},
        {alerts, "AddAlertDataLinkItems"},
        {alerts, "RemoveAlertDataLinkItem"},
        {alerts, "SubscribeToAlertStateOnPath"},
        {alerts, "UnsubscribeFromAlertStateOnPath"},
        {alerts, "SendAlertResponse"},
        {alerts, "UpdateAlertState"},
        {alerts, "DeleteAlert"},
        {alerts, "DeleteAlertWithTemplate"},
        {alerts, "ListenForAlertDataLinkChanges"},
        {"qvidl_framework::DispatcherManagerProxy", "GetUrl"},
        {"qvidl_framework::ServiceStateManagerProxy", "ListenForState"},
        {installation, "SubscribeToInstallationState"},
        {installation, "SubscribeToPluginInfo"},
        {installation, "CancelDownloading"},
        {installation, "ReportProgress"},
        {installation, "ChainUninstall"},
        {"qvidl_framework_licensing::LicenseManagerProxy", "GetUserAccountsFromDispatcherServer"},
        {"qvidl_framework::WscManagerProxy", "EnableWscStatus"},
        {"qvidl_framework::WscManagerProxy", "UpdateASAVDefs"},
        {"qvidl_TrayIdl::IdleClientProxy", "OnStandByInitiated"},
        {"qvidl_TrayIdl::IdleClientProxy", "OnStandByResume"},
        {"qvidl_qcfcpp::ObjectCategoryListenerProxy", "OnObjectCategoryStopped"},
        {"qvidl_qcfcpp::ConduitListenerProxy", "OnConduitEstablished"},
        {"qvidl_qcfcpp::ConduitListenerProxy", "OnConduitDestroyed"},
        {"qvidl_qcfcpp::SessionListenerProxy", "OnSessionChange"},
        {"qvidl_qcfcpp::PowerEventListenerProxy", "OnPowerEvent"},
        {"qvidl_qcfcpp::TimeChangeListenerProxy", "OnTimeChange"},
    };
    // Guards the table: if a method vanished from the description and from this list together, the
    // comparison below would still succeed, but the count would not.
    EXPECT_EQ(methods.size(), 43u);
    EXPECT_EQ(Listed(qv::contracts::DescribedProxyMethods()), methods);
}

// Listener methods in slot order; the stubs compare them in the same order.
const Names kListenerMethods = {
    {"qvidl_framework::Reply", "Result"},
    {"qvidl_framework::DataSubscriber", "DataValuesUpdate"},
    {"qvidl_framework_updates::InstallationStateListener", "OnInstallationStateChange"},
    {"qvidl_framework_updates::InstallationStateListener", "OnInstallationProgress"},
    {"qvidl_framework_updates::PluginInfoListener", "OnPluginInfoChange"},
    {"qvidl_framework::StateListener", "ServiceStateUpdate"},
    {"qvidl_framework::GetUrlListener", "OnGetUrlReply"},
    {"qvidl_framework::AlertDataLinkListener", "AlertDataLinkChanged"},
    {"qvidl_framework::AlertDataLinkListener", "AlertDataLinkRemoved"},
    {"qvidl_framework::AlertDataLinkListener", "NumAlertDataLinks"},
    {"qvidl_framework::AlertDataLinkListener", "AlertDataLinkEntriesCleared"},
    {"qvidl_framework_licensing::GetDispatcherUserAccountListener", "OnGetDispatcherUserAccountReply"},
    {"qvidl_TrayIdl::IdleClient", "OnStandByInitiated"},
    {"qvidl_TrayIdl::IdleClient", "OnStandByResume"},
    {"qvidl_qcfcpp::Controller", "ExitRequest"},
    {"qvidl_framework::WscManager", "RegisterWsc"},
    {"qvidl_framework::WscManager", "UpdateWscStatus"},
    {"qvidl_framework::WscManager", "UnRegisterWsc"},
    {"qvidl_framework::WscManager", "EnableWscStatus"},
    {"qvidl_framework::WscManager", "UpdateASAVDefs"},
    {"qvidl_framework::WscManager", "RetrieveCurWSCStatus"},
};

TEST(ContractsManifestTest, EveryListenerMethodInSlotOrder) {
    // Counts the shared table once for both tests that use it. A listener method added to the
    // contracts needs a new line in the table at its slot and a higher number here.
    EXPECT_EQ(kListenerMethods.size(), 21u);
    // Position matters as much as the name: swapping OnStandByInitiated and OnStandByResume in the
    // table would fail here although both names are present.
    EXPECT_EQ(Listed(qv::contracts::DescribedListenerMethods()), kListenerMethods);
}

TEST(ContractsManifestTest, StubsCompareInSlotOrder) {
    Names expected;
    // A stub is named after its listener with Stub appended, and the method name stays as it is:
    // the pair qvidl_framework::Reply and Result becomes qvidl_framework::ReplyStub and Result.
    // Deriving the list keeps the stubs' order tied to the slot order, so the table above is the
    // single place to edit.
    for (const auto& [listener, method] : kListenerMethods) expected.emplace_back(listener + "Stub", method);
    EXPECT_EQ(Listed(qv::contracts::DescribedStubComparisons()), expected);
}

TEST(ContractsManifestTest, ServerBasesTryTheirInterfacesInTableOrder) {
    const std::string tray = "qvidl_TrayIdl::QVTrayContractServerBase";
    const std::string alerts = "qvidl_TrayIdl::QVTrayAlertListenerContractServerBase";
    const std::string login = "qvidl_TrayIdl::QVLoginObjectContractServerBase";
    const std::string operations = "qvidl_TrayIdl::QVLongOperationHandlerContractServerBase";
    const std::string menu = "qvidl_TrayIdl::QVTrayMenuItemContractServerBase";
    const std::string idle = "qvidl_TrayIdl::QVIdleClientContractServerBase";
    // These two interfaces recur under several server bases, so they are named once here.
    const std::string reply = "qvidl_framework::Reply";
    const std::string subscriber = "qvidl_framework::DataSubscriber";
    // Rows are grouped by server base, and the order inside a group is that base's own.
    // DataSubscriber, for example, is third for the tray base but first for the alert listener
    // base, and Reply is last for the tray base but second of four for the alert listener. The
    // order therefore cannot be derived from the listener table and is written out for each base.
    const Names interfaces = {
        {tray, "qvidl_framework_updates::InstallationStateListener"},
        {tray, "qvidl_framework_updates::PluginInfoListener"},
        {tray, subscriber},
        {tray, "qvidl_framework::StateListener"},
        {tray, reply},
        {alerts, subscriber},
        {alerts, reply},
        {alerts, "qvidl_framework::GetUrlListener"},
        {alerts, "qvidl_framework::AlertDataLinkListener"},
        {login, subscriber},
        {login, "qvidl_framework_licensing::GetDispatcherUserAccountListener"},
        {login, reply},
        {operations, subscriber},
        {operations, reply},
        {menu, subscriber},
        {menu, reply},
        {idle, "qvidl_TrayIdl::IdleClient"},
        {idle, reply},
        {"qvidl_framework::DataSubscriberDefaultBase", subscriber},
        {"qvidl_qcfcpp::ControllerDefaultBase", "qvidl_qcfcpp::Controller"},
    };
    // There is no separate count here, so a row removed from both the description and this table
    // would go unnoticed.
    EXPECT_EQ(Listed(qv::contracts::DescribedServerBaseInterfaces()), interfaces);
}

}  // namespace
