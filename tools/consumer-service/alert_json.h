// An alert as a control command or a scenario gives it, in a few keys:
//   {"id": "A1", "type": 6, "state": 1, "texts": ["Title", "Text"],
//    "responseObjectId": "Responder", "autoHandle": false, "force": false,
//    "expires": 0, "defaultActionId": 0, "data": "", "sid": "",
//    "drawerIds": ["Responder", "Drawer"], "templatePath": ["Framework", "AlertTemplates", "T1"]}
// Only "id" is needed; an id without "/" is placed under
// "Alerts/ImmediatelyVisible/".
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "remoting/contracts/records.h"

namespace qv::consumer {

HRESULT ReadAlert(const nlohmann::json& json, qvidl_framework::QVAlert& alert, std::string& error);

// "A1" -> "Alerts/ImmediatelyVisible/A1"; an id with a "/" stays as it is.
std::string FullAlertId(const std::string& id);

}  // namespace qv::consumer
