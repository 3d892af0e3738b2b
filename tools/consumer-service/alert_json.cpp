/*
 * Turns a short JSON description into a full alert record, filling in defaults for absent keys.
 * Library exceptions for values of the wrong type are caught in ReadAlert and become E_INVALIDARG
 * with the library's text. After a failure the alert may be partly filled.
 */
#include "alert_json.h"

#include "win/utf.h"

namespace qv::consumer {

namespace {

CStringW Wide(const std::string& text) { return CStringW(qv::ToUtf16(text).c_str()); }

// A missing key leaves the list as it was. An element that is not a string throws, which ReadAlert
// catches.
void ReadTexts(const nlohmann::json& json, const char* key, CQVSerializableList<CStringW>& list) {
    const auto found = json.find(key);
    if (found == json.end()) return;
    for (const auto& text : *found) list.AddTail(Wide(text.get<std::string>()));
}

}  // namespace

std::string FullAlertId(const std::string& id) {
    // One slash anywhere is enough for the id to count as a full path.
    return id.find('/') == std::string::npos ? "Alerts/ImmediatelyVisible/" + id : id;
}

HRESULT ReadAlert(const nlohmann::json& json, qvidl_framework::QVAlert& alert, std::string& error) {
    try {
        if (!json.is_object() || !json.contains("id") || json.at("id").get<std::string>().empty()) {
            error = "an alert needs an id";
            return E_INVALIDARG;
        }
        const std::string id = json.at("id").get<std::string>();
        alert.alertId = Wide(FullAlertId(id));
        alert.alertType = json.value("type", 6);
        alert.alertState = json.value("state", 1);
        // The presence of the key decides, not its content: an empty array gives an alert without
        // texts. The default text uses the short id, such as "Alert A1".
        if (json.contains("texts")) {
            ReadTexts(json, "texts", alert.alertData);
        } else {
            alert.alertData.AddTail(CStringW(u"Quorvel Security"));
            alert.alertData.AddTail(Wide("Alert " + id));
        }
        alert.responseObjectId = Wide(json.value("responseObjectId", std::string("ServiceAlertResponder")));
        alert.bAutoHandleTimeout = json.value("autoHandle", false);
        alert.bForceAlertForGameMode = json.value("force", false);
        // Fixed for all alerts read here; no key changes it.
        alert.bRespondIfNoListener = true;
        alert.expires = json.value("expires", static_cast<LONGLONG>(0));
        alert.defaultActionId = json.value("defaultActionId", 0);
        alert.data = Wide(json.value("data", std::string()));
        alert.alertUserSID = Wide(json.value("sid", std::string()));
        ReadTexts(json, "drawerIds", alert.notificationDrawerIds);
        ReadTexts(json, "templatePath", alert.templatePath);
        return S_OK;
    } catch (const std::exception& failure) {
        error = failure.what();
        return E_INVALIDARG;
    }
}

}  // namespace qv::consumer
