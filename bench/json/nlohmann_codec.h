// The bench package through nlohmann-json, which works in UTF-8: the records'
// UTF-16 text is transcoded on the way in and out.
#pragma once

#include <string>

#include "bench_records.h"

namespace qvbench {

void WriteWithNlohmann(const DataValuePackage& package, std::u16string& text);
bool ReadWithNlohmann(const std::u16string& text, DataValuePackage& package);

}  // namespace qvbench
