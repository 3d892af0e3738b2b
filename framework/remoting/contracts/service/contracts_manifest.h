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
// Every proxy method, by proxy, in declaration order.
std::span<const ContractName> DescribedProxyMethods();
// Every listener method, by interface, in slot order.
std::span<const ContractName> DescribedListenerMethods();
// Every method name a stub knows, by stub, in comparison order.
std::span<const ContractName> DescribedStubComparisons();
// Every callback interface of a server base, by base, in dispatch order.
std::span<const ContractName> DescribedServerBaseInterfaces();

}  // namespace qv::contracts
