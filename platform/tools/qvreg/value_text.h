// Value data as qvreg shows and reads it.
#pragma once

#include <string>
#include <vector>

#include "win/registry.h"

namespace qvreg {

// "REG_SZ", "REG_DWORD", ...; "REG_TYPE_<n>" for a type without a name.
std::string TypeName(DWORD type);

// The data for a listing: strings quoted, numbers in hex and decimal, other
// data as hex bytes.
std::string DescribeData(DWORD type, const std::vector<BYTE>& data);

// The data as `set` takes it back: strings bare (a multi-string one item per
// line), numbers in decimal, other data as one run of hex digits.
std::string PlainData(DWORD type, const std::vector<BYTE>& data);

// Parses the type word of `set` (sz, expand_sz, multi_sz, dword, qword,
// binary, with or without "REG_", without case). False when unknown.
bool ParseTypeName(const std::string& word, DWORD* type);

// Builds the bytes Windows stores for `type` from the data arguments of
// `set`. False with a message in *error on bad input.
bool ParseData(DWORD type, const std::vector<std::string>& args, std::vector<BYTE>* data, std::string* error);

}  // namespace qvreg
