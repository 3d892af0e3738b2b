// The bench package through RapidJSON in its UTF-16 encoding: the same text
// written, and parsed with the fields extracted into the records.
#pragma once

#include <string>

#include "bench_records.h"

namespace qvbench {

void WriteWithRapidJson(const DataValuePackage& package, std::u16string& text);
bool ReadWithRapidJson(const std::u16string& text, DataValuePackage& package);

}  // namespace qvbench
