// The service's long-running operations as it publishes them: one
// QVLongOperation record, as text, per value under
// "Framework/LongOperationData/LongOperations".
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "repository_store.h"

namespace qv::consumer {

// {"value": name, "versionToken": n (default -1), "operation": {the record's
// fields by name; missing ones empty or 0}}. False with `error` filled when
// the value has no name.
bool ReadLongOperation(const nlohmann::json& json, RepositoryPath& path, qvidl_framework::DataValue& value,
                       std::string& error);

}  // namespace qv::consumer
