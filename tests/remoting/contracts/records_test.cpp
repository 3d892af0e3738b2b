// The generated records against golden texts written by hand from the
// interface definitions: every key, in order, with its JSON form.
#include "remoting/contracts/records.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "win/qv_status.h"

namespace {

using namespace qvidl_framework;
using qvidl_framework_updates::QVInstallationEvent;
using qvidl_framework_updates::QVPluginInfo;
using qvidl_qcfcpp::QVDiagnostics;
using qvidl_qcfcpp::QVThreadDiagnostics;

struct RecordCase {
    const char* name;
    std::function<std::unique_ptr<CQVSerializable>()> make;
    // Every field set, so a swapped pair of fields of one type shows.
    const char16_t* filled;
    // A fresh record: every field zero, false or empty.
    const char16_t* fresh;
};

template <typename Record>
std::unique_ptr<CQVSerializable> Make() {
    return std::make_unique<Record>();
}

const RecordCase kRecords[] = {
    {"DataValue", Make<DataValue>,
     uR"({"updateType":2,"userTag":7,"valueName":"TrayVisible","valueType":3,"values":["true","x"],"versionToken":-1})",
     uR"({"updateType":0,"userTag":0,"valueName":"","valueType":0,"values":[],"versionToken":0})"},
    {"DataValuePackage", Make<DataValuePackage>,
     uR"({"dataValues":[{"updateType":1,"userTag":2,"valueName":"a","valueType":3,"values":[],"versionToken":4}],)"
     uR"("path":["Framework","LoginInformation"],"sequence":9000000000})",
     uR"({"dataValues":[],"path":[],"sequence":0})"},
    {"ReplyResultParameter", Make<ReplyResultParameter>,
     uR"({"errorCode":-2147467259,"extendedErrorInfo":"bad","identifier":"id","sender":"Server"})",
     uR"({"errorCode":0,"extendedErrorInfo":"","identifier":"","sender":""})"},
    {"QVLongOperation", Make<QVLongOperation>,
     uR"({"autoHandleTimeout":true,"creationTime":1700000000000,"estimatedCompletionTime":1700000060000,)"
     uR"("initiatorId":"init","moreDetailsAvailable":true,"name":"Scan","notificationDrawerTitle":"Title",)"
     uR"("operationData":["a","b","c"],"percentComplete":42,"priorElapsedTime":12,"providerId":"prov",)"
     uR"("responseActionData":"data","responseActionId":3,"state":4,"stateStartTime":5,"trayTooltip":"tip",)"
     uR"("useEllipsis":true})",
     uR"({"autoHandleTimeout":false,"creationTime":0,"estimatedCompletionTime":0,"initiatorId":"",)"
     uR"("moreDetailsAvailable":false,"name":"","notificationDrawerTitle":"","operationData":[],"percentComplete":0,)"
     uR"("priorElapsedTime":0,"providerId":"","responseActionData":"","responseActionId":0,"state":0,)"
     uR"("stateStartTime":0,"trayTooltip":"","useEllipsis":false})"},
    {"QVServiceStateInfo", Make<QVServiceStateInfo>,
     uR"({"priority":1,"resolveActionData":"r","resolveActionId":2,"state":3,"stateObjectId":"obj"})",
     uR"({"priority":0,"resolveActionData":"","resolveActionId":0,"state":0,"stateObjectId":""})"},
    {"QVAlertResponse", Make<QVAlertResponse>,
     uR"({"alertId":"Alerts/1","checkboxValues":1,"data":"d","timeout":true})",
     uR"({"alertId":"","checkboxValues":0,"data":"","timeout":false})"},
    {"MainUIPage", Make<MainUIPage>,
     uR"({"assembly":"antimalware","name":"SWEEP"})",
     uR"({"assembly":"","name":""})"},
    {"QVMarketingMessage", Make<QVMarketingMessage>,
     uR"({"active":true,"boldText":"b","buttonText":"Update Now","buttonUrl":"http://x/","displayOrder":1,)"
     uR"("emergency":true,"imageUrl":"i","localFilename":"l","textValue":"t","uniqueId":"u"})",
     uR"({"active":false,"boldText":"","buttonText":"","buttonUrl":"","displayOrder":0,"emergency":false,)"
     uR"("imageUrl":"","localFilename":"","textValue":"","uniqueId":""})"},
    {"QVMenuItem", Make<QVMenuItem>,
     uR"({"actionId":1,"caption":"c","context":2,"destinationId":"d","enabledDataSource":"e","iconId":3,)"
     uR"("itemType":4,"order":5,"staticDataSource":"s","userResponseCaptionId":6,"userResponseRequired":true,)"
     uR"("valueDataSource":"v","visibleDataSource":"w"})",
     uR"({"actionId":0,"caption":"","context":0,"destinationId":"","enabledDataSource":"","iconId":0,)"
     uR"("itemType":0,"order":0,"staticDataSource":"","userResponseCaptionId":0,"userResponseRequired":false,)"
     uR"("valueDataSource":"","visibleDataSource":""})"},
    {"QVAlert", Make<QVAlert>,
     uR"({"alertData":["t","d"],"alertId":"a","alertState":1,"alertType":8,"alertUserSID":"S-1",)"
     uR"("bAutoHandleTimeout":true,"bForceAlertForGameMode":true,"bRespondIfNoListener":true,)"
     uR"("bResponseAcceptsAlways":true,"data":"x","defaultActionId":7,"expires":100,"notificationDrawerIds":["n"],)"
     uR"("responseObjectId":"r","templatePath":["Framework","AlertTemplates"]})",
     uR"({"alertData":[],"alertId":"","alertState":0,"alertType":0,"alertUserSID":"","bAutoHandleTimeout":false,)"
     uR"("bForceAlertForGameMode":false,"bRespondIfNoListener":false,"bResponseAcceptsAlways":false,"data":"",)"
     uR"("defaultActionId":0,"expires":0,"notificationDrawerIds":[],"responseObjectId":"","templatePath":[]})"},
    {"QVAlertDataItem", Make<QVAlertDataItem>,
     uR"({"alertId":"a","description":"d","itemDataBaseId":1,"numGroupBy":2,"serializedActionsList":"[]",)"
     uR"("serializedCheckboxList":"[]","serializedDetailsList":"[]",)"
     uR"("serializedExpires":"{\"caption\":\"\",\"expires\":0}","source":"s","stringId":"i","timestamp":3,)"
     uR"("title":"t"})",
     uR"({"alertId":"","description":"","itemDataBaseId":0,"numGroupBy":0,"serializedActionsList":"",)"
     uR"("serializedCheckboxList":"","serializedDetailsList":"","serializedExpires":"","source":"","stringId":"",)"
     uR"("timestamp":0,"title":""})"},
    {"QVAlertDataLinkItem", Make<QVAlertDataLinkItem>,
     uR"({"alertId":"a","childId":"c","grandchildId":"g","historyDrawer":true,"itemDataBaseId":1,)"
     uR"("notificationDrawer":true,"numUniqueChildren":2,"numUniqueGrandchildren":3,"parentId":"p","source":"s",)"
     uR"("timestamp":4,"userSID":"u"})",
     uR"({"alertId":"","childId":"","grandchildId":"","historyDrawer":false,"itemDataBaseId":0,)"
     uR"("notificationDrawer":false,"numUniqueChildren":0,"numUniqueGrandchildren":0,"parentId":"","source":"",)"
     uR"("timestamp":0,"userSID":""})"},
    {"QVAlertCheckbox", Make<QVAlertCheckbox>,
     uR"({"actionId":1,"bCheckedByDefault":true,"caption":"Always"})",
     uR"({"actionId":0,"bCheckedByDefault":false,"caption":""})"},
    {"QVAlertExpires", Make<QVAlertExpires>,
     uR"({"caption":"Expires","expires":60})",
     uR"({"caption":"","expires":0})"},
    {"QVAlertTemplateItem", Make<QVAlertTemplateItem>,
     uR"({"actionData":"ad","actionId":-1,"bCheckedByDefault":true,"caption":"c","itemType":10,"row":2})",
     uR"({"actionData":"","actionId":0,"bCheckedByDefault":false,"caption":"","itemType":0,"row":0})"},
    {"QVAlertTemplate", Make<QVAlertTemplate>,
     uR"({"alertTemplateType":3,"items":[{"actionData":"","actionId":-1,"bCheckedByDefault":false,)"
     uR"("caption":"Title","itemType":4,"row":1},{"actionData":"x","actionId":5,"bCheckedByDefault":true,)"
     uR"("caption":"OK","itemType":9,"row":2}]})",
     uR"({"alertTemplateType":0,"items":[]})"},
    {"QVInstallationEvent", Make<QVInstallationEvent>,
     uR"({"code":1,"details":"d","eventType":2,"timeStamp":3})",
     uR"({"code":0,"details":"","eventType":0,"timeStamp":0})"},
    {"QVPluginInfo", Make<QVPluginInfo>,
     uR"({"pluginName":"p","state":2})",
     uR"({"pluginName":"","state":0})"},
    {"QVThreadDiagnostics", Make<QVThreadDiagnostics>,
     uR"({"processedMessageCount":10,"threadId":1234})",
     uR"({"processedMessageCount":0,"threadId":0})"},
    {"QVDiagnostics", Make<QVDiagnostics>,
     uR"({"pendingMessageCount":1,"processedMessageCount":2,"sentMessageCount":3,)"
     uR"("threadDiagnostics":[{"processedMessageCount":4,"threadId":5}]})",
     uR"({"pendingMessageCount":0,"processedMessageCount":0,"sentMessageCount":0,"threadDiagnostics":[]})"},
    {"DefUpdateRequest", Make<DefUpdateRequest>,
     uR"({"bGetAsDef":true,"bGetAvDef":true,"bNeedProgress":true,"nCurProcessId":4242})",
     uR"({"bGetAsDef":false,"bGetAvDef":false,"bNeedProgress":false,"nCurProcessId":0})"},
};

TEST(ContractRecordsTest, FreshRecordsWriteZeroFalseAndEmpty) {
    for (const RecordCase& c : kRecords) {
        SCOPED_TRACE(c.name);
        std::u16string text;
        ASSERT_EQ(c.make()->SerializeToString(text), S_OK);
        EXPECT_EQ(text, c.fresh);
    }
}

TEST(ContractRecordsTest, EveryRecordRoundTripsItsGoldenText) {
    for (const RecordCase& c : kRecords) {
        SCOPED_TRACE(c.name);
        auto record = c.make();
        ASSERT_EQ(record->UnserializeFromString(std::u16string_view(c.filled)), S_OK);
        std::u16string text;
        ASSERT_EQ(record->SerializeToString(text), S_OK);
        EXPECT_EQ(text, c.filled);
    }
}

TEST(ContractRecordsTest, ReadingFillsTheNamedMembers) {
    DataValue value;
    ASSERT_EQ(value.UnserializeFromString(kRecords[0].filled), S_OK);
    EXPECT_EQ(value.updateType, 2);
    EXPECT_EQ(value.userTag, 7);
    EXPECT_EQ(value.valueName, u"TrayVisible");
    EXPECT_EQ(value.valueType, 3);
    ASSERT_EQ(value.values.GetCount(), 2u);
    EXPECT_EQ(value.values.GetHead(), u"true");
    EXPECT_EQ(value.versionToken, -1);

    QVLongOperation operation;
    ASSERT_EQ(operation.UnserializeFromString(kRecords[3].filled), S_OK);
    EXPECT_TRUE(operation.autoHandleTimeout);
    EXPECT_EQ(operation.creationTime, 1700000000000LL);
    EXPECT_EQ(operation.percentComplete, 42);
    EXPECT_EQ(operation.trayTooltip, u"tip");

    QVAlertDataItem item;
    ASSERT_EQ(item.UnserializeFromString(kRecords[10].filled), S_OK);
    EXPECT_EQ(item.serializedExpires, uR"({"caption":"","expires":0})");
}

TEST(ContractRecordsTest, MembersAreReadByPositionWhateverTheirKeys) {
    ReplyResultParameter result;
    ASSERT_EQ(result.UnserializeFromString(uR"({"a":5,"b":"one","c":"two","d":"three"})"), S_OK);
    EXPECT_EQ(result.errorCode, 5);
    EXPECT_EQ(result.extendedErrorInfo, u"one");
    EXPECT_EQ(result.identifier, u"two");
    EXPECT_EQ(result.sender, u"three");
}

TEST(ContractRecordsTest, NullRecordKeepsItsContents) {
    QVAlertResponse response;
    response.alertId = u"kept";
    response.timeout = true;
    ASSERT_EQ(response.UnserializeFromString(u"null"), S_OK);
    EXPECT_EQ(response.alertId, u"kept");
    EXPECT_TRUE(response.timeout);
}

TEST(ContractRecordsTest, NullListKeepsItsElementsAndEmptyListEmptiesIt) {
    DataValue value;
    value.values.AddTail(u"old");
    ASSERT_EQ(value.UnserializeFromString(
                  uR"({"updateType":0,"userTag":0,"valueName":"v","valueType":0,"values":null,"versionToken":0})"),
              S_OK);
    ASSERT_EQ(value.values.GetCount(), 1u);
    EXPECT_EQ(value.values.GetHead(), u"old");

    ASSERT_EQ(value.UnserializeFromString(
                  uR"({"updateType":0,"userTag":0,"valueName":"v","valueType":0,"values":[],"versionToken":0})"),
              S_OK);
    EXPECT_TRUE(value.values.IsEmpty());
}

TEST(ContractRecordsTest, NullNestedRecordInAListReadsAsAFreshElement) {
    DataValuePackage package;
    ASSERT_EQ(package.UnserializeFromString(
                  uR"({"dataValues":[null,{"updateType":1,"userTag":2,"valueName":"b","valueType":3,"values":["x"],)"
                  uR"("versionToken":4}],"path":null,"sequence":5})"),
              S_OK);
    ASSERT_EQ(package.dataValues.GetCount(), 2u);
    POSITION position = package.dataValues.GetHeadPosition();
    const DataValue& first = package.dataValues.GetNext(position);
    EXPECT_TRUE(first.valueName.IsEmpty());
    EXPECT_TRUE(first.values.IsEmpty());
    const DataValue& second = package.dataValues.GetNext(position);
    EXPECT_EQ(second.valueName, u"b");
    EXPECT_EQ(second.values.GetHead(), u"x");
    EXPECT_TRUE(package.path.IsEmpty());
    EXPECT_EQ(package.sequence, 5);
}

TEST(ContractRecordsTest, NamedRecordWritesAsAMember) {
    CQVJSONParser writer;
    QVAlertExpires expiry;
    expiry.caption = u"c";
    ASSERT_EQ(writer.BeginObject(), S_OK);
    ASSERT_EQ(expiry.Serialize(writer, u"expiry"), S_OK);
    ASSERT_EQ(writer.EndObject(), S_OK);
    EXPECT_EQ(writer.GetText(), uR"({"expiry":{"caption":"c","expires":0}})");
}

TEST(ContractRecordsTest, WriteOutsideAnObjectFailsAndLeavesTheTextAlone) {
    CQVJSONParser writer;
    ASSERT_EQ(writer.BeginObject(), S_OK);
    const std::u16string before = writer.GetText();
    QVPluginInfo info;
    // Unnamed inside an object is refused at the opening: nothing is closed.
    EXPECT_EQ(info.Serialize(writer, nullptr), E_FAIL);
    EXPECT_EQ(writer.GetText(), before);
    EXPECT_EQ(writer.EndObject(), S_OK);
}

TEST(ContractRecordsTest, BrokenTextsFailTheRead) {
    const struct {
        const char* why;
        const char16_t* text;
        HRESULT expected;
    } cases[] = {
        {"a member missing", uR"({"pluginName":"p"})", E_FAIL},
        {"a string where a number stands", uR"({"pluginName":"p","state":"2"})", QV_E_JSON_NOT_A_NUMBER},
        {"a member too many", uR"({"pluginName":"p","state":2,"extra":1})", E_FAIL},
        {"no object", uR"(["p",2])", E_FAIL},
        {"empty text", u"", E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QVPluginInfo info;
        EXPECT_EQ(info.UnserializeFromString(c.text), c.expected);
    }
}

TEST(ContractRecordsTest, CopiesCarryEveryField) {
    QVAlert alert;
    ASSERT_EQ(alert.UnserializeFromString(kRecords[9].filled), S_OK);
    const QVAlert copy(alert);
    QVAlert assigned;
    assigned = alert;
    for (const QVAlert* record : {&copy, static_cast<const QVAlert*>(&assigned)}) {
        std::u16string text;
        ASSERT_EQ(record->SerializeToString(text), S_OK);
        EXPECT_EQ(text, kRecords[9].filled);
    }
}

TEST(ContractRecordsTest, ListsLogUnderTheirRecordsClassName) {
    EXPECT_STREQ(CQVSerializableListName<DataValue>::value, "CQVSerializableList<class qvidl_framework::DataValue>");
    EXPECT_STREQ(CQVSerializableListName<QVInstallationEvent>::value,
                 "CQVSerializableList<class qvidl_framework_updates::QVInstallationEvent>");
    EXPECT_STREQ(CQVSerializableListName<QVThreadDiagnostics>::value,
                 "CQVSerializableList<class qvidl_qcfcpp::QVThreadDiagnostics>");
}

}  // namespace
