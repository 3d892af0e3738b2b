// The service's own tray menu items: each a QVMenuItem record kept as the
// text of one repository value under "menus", so that the tray object
// subscribed there is told of every change.
#pragma once

#include <string>

#include "remoting/contracts/records.h"
#include "repository_store.h"

namespace qv::consumer {

// The path ["menus"] and the value of the item described by `json`:
// {"name": "3", "caption": "Scan now", "actionId": 7, "destinationId": "Scanner", ...}
// with any field of the record (context 2, the tray's, when left out).
// E_INVALIDARG when the text is no object or has no name.
HRESULT ReadMenuItem(const std::string& json, RepositoryPath& path, qvidl_framework::DataValue& value);

}  // namespace qv::consumer
