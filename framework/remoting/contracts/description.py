"""The contracts spoken with the local service, declared once.

Everything the wire depends on stands here: record keys and their order,
method names and parameter order, stub method names, not-mine codes and
interface identifiers. generate.py turns this into the C++ records, proxies,
listener interfaces, stubs and server bases, and into the service side that the
simulated service uses. Order matters everywhere: it is the order on the wire.

Types: string, int32, int64, bool, enum (a 32-bit code), object (a remote
object, sent as its name; parameters only), a record name, list<string> or
list<record>. A record may hold only records described above it.
"""

from contract_model import Description, Listener, Proxy, Record, ServerBase

FRAMEWORK = "qvidl_framework"
UPDATES = "qvidl_framework_updates"
LICENSING = "qvidl_framework_licensing"
QCFCPP = "qvidl_qcfcpp"
TRAYIDL = "qvidl_TrayIdl"


def list_log_name(namespace, name):
    return f"CQVSerializableList<class {namespace}::{name}>"


RECORDS = [
    Record(FRAMEWORK, "DataValue", list_log_name(FRAMEWORK, "DataValue"), doc="One value at a repository path.", fields=[
        ("updateType", "enum"),
        ("userTag", "int32"),
        ("valueName", "string"),
        ("valueType", "enum"),
        ("values", "list<string>"),
        ("versionToken", "int32"),
    ]),
    Record(FRAMEWORK, "DataValuePackage", list_log_name(FRAMEWORK, "DataValuePackage"),
           doc="The values under one repository path.", fields=[
        ("dataValues", "list<DataValue>"),
        ("path", "list<string>"),
        ("sequence", "int64"),
    ]),
    Record(FRAMEWORK, "ReplyResultParameter", list_log_name(FRAMEWORK, "ReplyResultParameter"),
           doc="The answer to an asynchronous call, delivered by \"Result\".", fields=[
        ("errorCode", "int32"),
        ("extendedErrorInfo", "string"),
        ("identifier", "string"),
        ("sender", "string"),
    ]),
    Record(FRAMEWORK, "QVLongOperation", list_log_name(FRAMEWORK, "QVLongOperation"),
           doc="A long-running operation of the service.", fields=[
        ("autoHandleTimeout", "bool"),
        ("creationTime", "int64"),
        ("estimatedCompletionTime", "int64"),
        ("initiatorId", "string"),
        ("moreDetailsAvailable", "bool"),
        ("name", "string"),
        ("notificationDrawerTitle", "string"),
        ("operationData", "list<string>"),
        ("percentComplete", "int32"),
        ("priorElapsedTime", "int64"),
        ("providerId", "string"),
        ("responseActionData", "string"),
        ("responseActionId", "int32"),
        ("state", "enum"),
        ("stateStartTime", "int64"),
        ("trayTooltip", "string"),
        ("useEllipsis", "bool"),
    ]),
    Record(FRAMEWORK, "QVServiceStateInfo", list_log_name(FRAMEWORK, "QVServiceStateInfo"), fields=[
        ("priority", "int32"),
        ("resolveActionData", "string"),
        ("resolveActionId", "int32"),
        ("state", "enum"),
        ("stateObjectId", "string"),
    ]),
    Record(FRAMEWORK, "QVAlertResponse", list_log_name(FRAMEWORK, "QVAlertResponse"), fields=[
        ("alertId", "string"),
        ("checkboxValues", "int32"),
        ("data", "string"),
        ("timeout", "bool"),
    ]),
    Record(FRAMEWORK, "MainUIPage", list_log_name(FRAMEWORK, "MainUIPage"), fields=[
        ("assembly", "string"),
        ("name", "string"),
    ]),
    Record(FRAMEWORK, "QVMarketingMessage", list_log_name(FRAMEWORK, "QVMarketingMessage"), fields=[
        ("active", "bool"),
        ("boldText", "string"),
        ("buttonText", "string"),
        ("buttonUrl", "string"),
        ("displayOrder", "int32"),
        ("emergency", "bool"),
        ("imageUrl", "string"),
        ("localFilename", "string"),
        ("textValue", "string"),
        ("uniqueId", "string"),
    ]),
    Record(FRAMEWORK, "QVMenuItem", list_log_name(FRAMEWORK, "QVMenuItem"), fields=[
        ("actionId", "int32"),
        ("caption", "string"),
        ("context", "enum"),
        ("destinationId", "string"),
        ("enabledDataSource", "string"),
        ("iconId", "int32"),
        ("itemType", "enum"),
        ("order", "int32"),
        ("staticDataSource", "string"),
        ("userResponseCaptionId", "int32"),
        ("userResponseRequired", "bool"),
        ("valueDataSource", "string"),
        ("visibleDataSource", "string"),
    ]),
    Record(FRAMEWORK, "QVAlert", list_log_name(FRAMEWORK, "QVAlert"), fields=[
        ("alertData", "list<string>"),
        ("alertId", "string"),
        ("alertState", "enum"),
        ("alertType", "enum"),
        ("alertUserSID", "string"),
        ("bAutoHandleTimeout", "bool"),
        ("bForceAlertForGameMode", "bool"),
        ("bRespondIfNoListener", "bool"),
        ("bResponseAcceptsAlways", "bool"),
        ("data", "string"),
        ("defaultActionId", "int32"),
        ("expires", "int64"),
        ("notificationDrawerIds", "list<string>"),
        ("responseObjectId", "string"),
        ("templatePath", "list<string>"),
    ]),
    Record(FRAMEWORK, "QVAlertDataItem", list_log_name(FRAMEWORK, "QVAlertDataItem"), fields=[
        ("alertId", "string"),
        ("description", "string"),
        ("itemDataBaseId", "int32"),
        ("numGroupBy", "int32"),
        ("serializedActionsList", "string"),
        ("serializedCheckboxList", "string"),
        ("serializedDetailsList", "string"),
        ("serializedExpires", "string"),
        ("source", "string"),
        ("stringId", "string"),
        ("timestamp", "int64"),
        ("title", "string"),
    ]),
    Record(FRAMEWORK, "QVAlertDataLinkItem", list_log_name(FRAMEWORK, "QVAlertDataLinkItem"), fields=[
        ("alertId", "string"),
        ("childId", "string"),
        ("grandchildId", "string"),
        ("historyDrawer", "bool"),
        ("itemDataBaseId", "int32"),
        ("notificationDrawer", "bool"),
        ("numUniqueChildren", "int32"),
        ("numUniqueGrandchildren", "int32"),
        ("parentId", "string"),
        ("source", "string"),
        ("timestamp", "int64"),
        ("userSID", "string"),
    ]),
    Record(FRAMEWORK, "QVAlertCheckbox", list_log_name(FRAMEWORK, "QVAlertCheckbox"), fields=[
        ("actionId", "int32"),
        ("bCheckedByDefault", "bool"),
        ("caption", "string"),
    ]),
    Record(FRAMEWORK, "QVAlertExpires", list_log_name(FRAMEWORK, "QVAlertExpires"), fields=[
        ("caption", "string"),
        ("expires", "int64"),
    ]),
    Record(FRAMEWORK, "QVAlertTemplateItem", list_log_name(FRAMEWORK, "QVAlertTemplateItem"), fields=[
        ("actionData", "string"),
        ("actionId", "int32"),
        ("bCheckedByDefault", "bool"),
        ("caption", "string"),
        ("itemType", "enum"),
        ("row", "int32"),
    ]),
    Record(FRAMEWORK, "QVAlertTemplate", list_log_name(FRAMEWORK, "QVAlertTemplate"), fields=[
        ("alertTemplateType", "enum"),
        ("items", "list<QVAlertTemplateItem>"),
    ]),
    Record(UPDATES, "QVInstallationEvent", list_log_name(UPDATES, "QVInstallationEvent"), fields=[
        ("code", "enum"),
        ("details", "string"),
        ("eventType", "enum"),
        ("timeStamp", "int64"),
    ]),
    Record(UPDATES, "QVPluginInfo", list_log_name(UPDATES, "QVPluginInfo"), fields=[
        ("pluginName", "string"),
        ("state", "enum"),
    ]),
    Record(QCFCPP, "QVThreadDiagnostics", list_log_name(QCFCPP, "QVThreadDiagnostics"), fields=[
        ("processedMessageCount", "int32"),
        ("threadId", "int32"),
    ]),
    Record(QCFCPP, "QVDiagnostics", list_log_name(QCFCPP, "QVDiagnostics"), doc="The interop hub's diagnostics.", fields=[
        ("pendingMessageCount", "int32"),
        ("processedMessageCount", "int32"),
        ("sentMessageCount", "int32"),
        ("threadDiagnostics", "list<QVThreadDiagnostics>"),
    ]),
    Record(FRAMEWORK, "DefUpdateRequest", list_log_name(FRAMEWORK, "DefUpdateRequest"),
           doc="A definition update request, carried as the text of a repository value.", fields=[
        ("bGetAsDef", "bool"),
        ("bGetAvDef", "bool"),
        ("bNeedProgress", "bool"),
        ("nCurProcessId", "int32"),
    ]),
]

PROXIES = [
    # "local" on a service contract: the synchronous clients aim their proxy at
    # an object name on "local" and let their own endpoint carry it to the service.
    Proxy(FRAMEWORK, "DataRepositoryProxy", "framework.DataRepository", aims=["target", "local"], methods=[
        ("DataSaveValue", ["object caller", "list<string> path", "DataValue value"]),
        ("DataSubscribe", ["object listener", "list<string> path"]),
        ("DataUnsubscribeAll", ["object listener"]),
        ("DataSubscribeEx", ["object listener", "list<string> path"]),
        ("DataSavePackage", ["object caller", "DataValuePackage package"]),
        ("DataDeleteValue", ["object caller", "list<string> path", "string valueName"]),
        ("DataDeleteValues", ["object caller", "list<string> path", "list<string> valueNames"]),
        ("SetPersistence", ["object caller", "list<string> path", "bool persistent"]),
        ("DataDeleteNode", ["object caller", "list<string> path"]),
    ]),
    Proxy(FRAMEWORK, "ActionBrokerProxy", "framework.ActionBroker", aims=["target", "local"], methods=[
        ("RequestActionWithData", ["object target", "object source", "int32 actionId", "list<DataValuePackage> data"]),
        ("RequestActionWithDataPath", ["object target", "object source", "int32 actionId", "list<string> path"]),
    ]),
    Proxy(FRAMEWORK, "AlertManagerProxy", "framework.AlertManager", aims=["target", "located"], methods=[
        ("SubmitAlert", ["object responder", "QVAlert alert", "list<string> alertPath"]),
        ("SubmitAlertWithTemplate",
         ["object responder", "QVAlert alert", "QVAlertTemplate alertTemplate", "list<string> alertPath"]),
        ("AddAlertDataItem",
         ["string source", "string stringId", "string title", "string description",
          "list<QVAlertTemplateItem> actions", "list<QVAlertTemplateItem> details", "QVAlertExpires expiry",
          "list<QVAlertCheckbox> checkboxes"]),
        ("AddAlertDataItems", ["list<QVAlertDataItem> items"]),
        ("AddAlertDataLinkItem",
         ["string source", "string parentId", "string childId", "string grandchildId", "list<string> path",
          "string userSID", "int64 timestamp", "int32 value"]),
        ("AddAlertDataLinkItems", ["list<QVAlertDataLinkItem> linkItems", "list<string> path", "int32 value"]),
        ("RemoveAlertDataLinkItem",
         ["string source", "string parentId", "string childId", "string grandchildId", "list<string> path",
          "string userSID", "int32 value"]),
        ("SubscribeToAlertStateOnPath", ["object listener", "object subject", "enum state", "list<string> path"]),
        ("UnsubscribeFromAlertStateOnPath", ["object listener", "object subject", "enum state", "list<string> path"]),
        ("SendAlertResponse", ["object responder", "string objectName", "int32 actionId", "QVAlertResponse response"]),
        ("UpdateAlertState", ["object caller", "list<string> alertPath", "enum state"]),
        ("DeleteAlert", ["object caller", "list<string> alertPath"]),
        ("DeleteAlertWithTemplate", ["object caller", "list<string> alertPath"]),
        ("ListenForAlertDataLinkChanges", ["object listener", "int32 value", "string userSID"]),
    ]),
    Proxy(FRAMEWORK, "DispatcherManagerProxy", "framework.DispatcherManager", aims=["target", "local"], methods=[
        ("GetUrl", ["object listener", "int32 actionId", "string first", "string second", "string third",
                    "int64 processId"]),
    ]),
    Proxy(FRAMEWORK, "ServiceStateManagerProxy", "framework.ServiceStateManager", aims=["target"], methods=[
        ("ListenForState", ["object listener", "list<string> path"]),
    ]),
    Proxy(UPDATES, "InstallationManagerProxy", "framework.updates.InstallationManager", aims=["target", "local"],
          methods=[
        ("SubscribeToInstallationState", ["object listener", "int32 value"]),
        ("SubscribeToPluginInfo", ["object listener"]),
        ("CancelDownloading", []),
        ("ReportProgress", ["string installationId", "int32 first", "int32 second", "string text", "int64 value"]),
        ("ChainUninstall", []),
    ]),
    Proxy(LICENSING, "LicenseManagerProxy", "framework.licensing.LicenseManager", aims=["target"], methods=[
        ("GetUserAccountsFromDispatcherServer", ["object listener"]),
    ]),
    Proxy(FRAMEWORK, "WscManagerProxy", "framework.WscManager", aims=["local"], methods=[
        ("EnableWscStatus", ["enum product"]),
        ("UpdateASAVDefs", ["enum product"]),
    ]),
    Proxy(TRAYIDL, "IdleClientProxy", "TrayIdl.IdleClient", aims=["local"], methods=[
        ("OnStandByInitiated", []),
        ("OnStandByResume", []),
    ]),
    Proxy(QCFCPP, "ObjectCategoryListenerProxy", "qcfcpp.ObjectCategoryListener", aims=["located"], methods=[
        ("OnObjectCategoryStopped", ["string category"]),
    ]),
    Proxy(QCFCPP, "ConduitListenerProxy", "qcfcpp.ConduitListener", aims=["local"], methods=[
        ("OnConduitEstablished", ["string conduit"]),
        ("OnConduitDestroyed", ["string conduit"]),
    ]),
    Proxy(QCFCPP, "SessionListenerProxy", "qcfcpp.SessionListener", aims=["local"], methods=[
        ("OnSessionChange", ["int32 first", "int32 second"]),
    ]),
    Proxy(QCFCPP, "PowerEventListenerProxy", "qcfcpp.PowerEventListener", aims=["local"], methods=[
        ("OnPowerEvent", ["int32 event"]),
    ]),
    Proxy(QCFCPP, "TimeChangeListenerProxy", "qcfcpp.TimeChangeListener", aims=["local"], methods=[
        ("OnTimeChange", []),
    ]),
]

LISTENERS = [
    Listener(FRAMEWORK, "Reply", "{8A8A87A9-1EF4-D929-011E-F4D929020000}", 0x87FFE262,
             methods=[("Result", ["ReplyResultParameter result"])],
             compare_order=["Result"]),
    Listener(FRAMEWORK, "DataSubscriber", "{8A8A87CF-1ED9-A2AD-011E-D9A360A20001}", 0x87FFE226,
             methods=[("DataValuesUpdate", ["list<DataValuePackage> packages", "bool initial"])],
             compare_order=["DataValuesUpdate"]),
    Listener(UPDATES, "InstallationStateListener", "{504DF5E1-C781-49F0-8F1B-31A2DA43AB33}", 0x87FFE174,
             methods=[
                 ("OnInstallationStateChange",
                  ["enum state", "list<QVInstallationEvent> events", "int64 timestamp", "int32 flags"]),
                 ("OnInstallationProgress",
                  ["string first", "int32 value", "string second", "string third", "int64 timestamp"]),
             ],
             compare_order=["OnInstallationStateChange", "OnInstallationProgress"]),
    Listener(UPDATES, "PluginInfoListener", "{3F49EE41-F62A-4B50-94A1-BE0198E84B03}", 0x87FFE1A1,
             methods=[("OnPluginInfoChange", ["list<QVPluginInfo> plugins", "enum state", "int64 timestamp"])],
             compare_order=["OnPluginInfoChange"]),
    Listener(FRAMEWORK, "StateListener", "{BF37A625-EC5E-47C9-8615-680E0A93A89B}", 0x87FFE0A8,
             methods=[("ServiceStateUpdate", ["QVServiceStateInfo info"])],
             compare_order=["ServiceStateUpdate"]),
    Listener(FRAMEWORK, "GetUrlListener", "{0B83B7A4-0E92-45B1-B7E6-02C318752EFC}", 0x87FFE155,
             methods=[("OnGetUrlReply", ["string url"])],
             compare_order=["OnGetUrlReply"]),
    Listener(FRAMEWORK, "AlertDataLinkListener", "{7DEF28D4-4C27-4EDF-ADB6-70A0380BDEE0}", 0x87FFE2EB,
             methods=[
                 ("AlertDataLinkChanged", ["list<QVAlertDataItem> items", "int32 value", "enum kind"]),
                 ("AlertDataLinkRemoved", ["QVAlertDataLinkItem item", "int32 value"]),
                 ("NumAlertDataLinks", ["int32 count"]),
                 ("AlertDataLinkEntriesCleared", ["int32 value"]),
             ],
             compare_order=["AlertDataLinkChanged", "AlertDataLinkRemoved", "NumAlertDataLinks",
                            "AlertDataLinkEntriesCleared"]),
    Listener(LICENSING, "GetDispatcherUserAccountListener", "{BD9C0C70-81EB-4484-A2BE-950908A5C182}", 0x87FFE1DC,
             methods=[("OnGetDispatcherUserAccountReply", ["bool success", "bool accountExists", "bool third"])],
             compare_order=["OnGetDispatcherUserAccountReply"]),
    Listener(TRAYIDL, "IdleClient", "{9865B717-CC0E-4825-BFC3-20B86523FF07}", 0x87FFE0F1,
             methods=[("OnStandByInitiated", []), ("OnStandByResume", [])],
             compare_order=["OnStandByInitiated", "OnStandByResume"]),
    Listener(QCFCPP, "Controller", "{B77166DD-3D49-4C0F-847C-4DA71BC4D676}", 0x87FFE09E,
             methods=[("ExitRequest", [])],
             compare_order=["ExitRequest"]),
    Listener(FRAMEWORK, "WscManager", None, 0x87FFE06E,
             methods=[
                 ("RegisterWsc", ["enum product", "int32 value", "bool flag"]),
                 ("UpdateWscStatus", ["enum product", "enum status", "bool flag", "int64 value"]),
                 ("UnRegisterWsc", ["enum product"]),
                 ("EnableWscStatus", ["enum product"]),
                 ("UpdateASAVDefs", ["enum product"]),
                 ("RetrieveCurWSCStatus", []),
             ],
             compare_order=["RegisterWsc", "UpdateWscStatus", "UnRegisterWsc", "EnableWscStatus", "UpdateASAVDefs",
                            "RetrieveCurWSCStatus"]),
]

_TRAY_CLIENT_CONTRACT = "user@example.com"

SERVER_BASES = [
    ServerBase(TRAYIDL, "QVTrayContractServerBase", "{569DE461-4B55-40CE-AF2D-1D28C655D7BF}",
               interfaces=[f"{UPDATES}::InstallationStateListener", f"{UPDATES}::PluginInfoListener",
                           f"{FRAMEWORK}::DataSubscriber", f"{FRAMEWORK}::StateListener", f"{FRAMEWORK}::Reply"],
               client_contract=_TRAY_CLIENT_CONTRACT, client_proxy="QVTrayClientProxy"),
    ServerBase(TRAYIDL, "QVTrayAlertListenerContractServerBase", "{F5B15EFD-136D-4B1E-9524-A54C161AEAD9}",
               interfaces=[f"{FRAMEWORK}::DataSubscriber", f"{FRAMEWORK}::Reply", f"{FRAMEWORK}::GetUrlListener",
                           f"{FRAMEWORK}::AlertDataLinkListener"],
               client_contract=_TRAY_CLIENT_CONTRACT, client_proxy="QVTrayAlertListenerClientProxy"),
    ServerBase(TRAYIDL, "QVLoginObjectContractServerBase", "{F16CD77C-B3FD-4D93-8FC9-524BBDE000C3}",
               interfaces=[f"{FRAMEWORK}::DataSubscriber", f"{LICENSING}::GetDispatcherUserAccountListener",
                           f"{FRAMEWORK}::Reply"],
               client_contract=_TRAY_CLIENT_CONTRACT),
    ServerBase(TRAYIDL, "QVLongOperationHandlerContractServerBase", "{8EFDDA86-65C7-440B-9395-E31505EC28F0}",
               interfaces=[f"{FRAMEWORK}::DataSubscriber", f"{FRAMEWORK}::Reply"],
               client_contract=_TRAY_CLIENT_CONTRACT, client_proxy="QVLongOperationHandlerClientProxy"),
    ServerBase(TRAYIDL, "QVTrayMenuItemContractServerBase", "{1533000C-10BD-4200-9C3A-D4D65CEB6FEA}",
               interfaces=[f"{FRAMEWORK}::DataSubscriber", f"{FRAMEWORK}::Reply"],
               client_contract=_TRAY_CLIENT_CONTRACT, client_proxy="QVTrayMenuItemClientProxy"),
    ServerBase(TRAYIDL, "QVIdleClientContractServerBase", "{412F8A04-1C83-4898-9976-D956B5D6F665}",
               interfaces=[f"{TRAYIDL}::IdleClient", f"{FRAMEWORK}::Reply"],
               client_contract=_TRAY_CLIENT_CONTRACT),
    ServerBase(FRAMEWORK, "DataSubscriberDefaultBase", "{8A8A87CF-1ED9-A2AD-011E-D9A360A20001}",
               interfaces=[f"{FRAMEWORK}::DataSubscriber"]),
    ServerBase(QCFCPP, "ControllerDefaultBase", "{B77166DD-3D49-4C0F-847C-4DA71BC4D676}",
               interfaces=[f"{QCFCPP}::Controller"]),
]

DESCRIPTION = Description(RECORDS, PROXIES, LISTENERS, SERVER_BASES)
