// What the contract description holds, as tables of names in description
// order, so tests can hold it against the names the interfaces are known by.
#pragma once

#include <span>

namespace qv::contracts {

// A described member: its owner's qualified name and its own name.
struct ContractName {
    const char* owner;
    const char* name;
};

// Every record field, by record, in wire order.
std::span<const ContractName> DescribedRecordFields();

}  // namespace qv::contracts
