/*
 * Turns a JSON description of a long operation into a repository path and a value ready to be
 * stored. The fields are copied into a QVLongOperation record, which is serialized to text and
 * becomes an entry in the value's list. Missing fields take defaults, but a field of the wrong
 * JSON type makes the library throw, and that exception passes to the caller.
 */
#include "long_operations.h"

#include "win/utf.h"

namespace qv::consumer {
namespace {

CStringW Text(const nlohmann::json& json, const char* key) {
    return CStringW(qv::ToUtf16(json.value(key, std::string())).c_str());
}

}  // namespace

bool ReadLongOperation(const nlohmann::json& json, RepositoryPath& path, qvidl_framework::DataValue& value,
                       std::string& error) {
    // The value name sits beside "operation", not inside it; the record's own "name" is a separate
    // field and may be left out.
    const std::string name = json.value("value", std::string());
    if (name.empty()) {
        error = "a long operation needs a value name";
        return false;
    }
    const nlohmann::json fields = json.value("operation", nlohmann::json::object());
    qvidl_framework::QVLongOperation operation;
    operation.autoHandleTimeout = fields.value("autoHandleTimeout", false);
    // The default's type decides what value() returns: a plain 0 would read the number as an int,
    // too narrow for a time such as 3000000000.
    operation.creationTime = fields.value("creationTime", static_cast<LONGLONG>(0));
    operation.estimatedCompletionTime = fields.value("estimatedCompletionTime", static_cast<LONGLONG>(0));
    operation.initiatorId = Text(fields, "initiatorId");
    operation.moreDetailsAvailable = fields.value("moreDetailsAvailable", false);
    operation.name = Text(fields, "name");
    operation.notificationDrawerTitle = Text(fields, "notificationDrawerTitle");
    for (const auto& line : fields.value("operationData", nlohmann::json::array())) {
        operation.operationData.AddTail(CStringW(qv::ToUtf16(line.get<std::string>()).c_str()));
    }
    operation.percentComplete = fields.value("percentComplete", 0);
    operation.priorElapsedTime = fields.value("priorElapsedTime", static_cast<LONGLONG>(0));
    operation.providerId = Text(fields, "providerId");
    operation.responseActionData = Text(fields, "responseActionData");
    operation.responseActionId = fields.value("responseActionId", 0);
    operation.state = fields.value("state", 0);
    operation.stateStartTime = fields.value("stateStartTime", static_cast<LONGLONG>(0));
    operation.trayTooltip = Text(fields, "trayTooltip");
    operation.useEllipsis = fields.value("useEllipsis", false);

    std::u16string text;
    operation.SerializeToString(text);
    path = {u"Framework", u"LongOperationData", u"LongOperations"};
    value.valueName = qv::ToUtf16(name).c_str();
    value.valueType = 6;
    // AddTail keeps what the list already holds, so the record is its sole entry when `value`
    // comes in with an empty list.
    value.values.AddTail(CStringW(text.c_str()));
    value.updateType = 0;
    value.versionToken = json.value("versionToken", -1);
    return true;
}

}  // namespace qv::consumer
