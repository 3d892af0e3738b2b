"""The manifest: what the description holds, as name tables for the tests that
compare it with the names the interface definitions give."""

from cpp_types import narrow_literal
from cpp_writer import source


def _table(function, rows):
    entries = "".join(f"    {{{narrow_literal(owner)}, {narrow_literal(name)}}},\n" for owner, name in rows)
    return (
        f"std::span<const ContractName> {function}() {{\n"
        f"    static const ContractName kNames[] = {{\n{entries}    }};\n"
        "    return kNames;\n"
        "}\n"
    )


def emit(description):
    fields = [(record.qualified, field.key) for record in description.records for field in record.fields]
    proxy_methods = [(proxy.qualified, method.name) for proxy in description.proxies for method in proxy.methods]
    listener_methods = [(listener.qualified, method.name)
                        for listener in description.listeners for method in listener.methods]
    stub_order = [(f"{listener.namespace}::{listener.stub_name}", name)
                  for listener in description.listeners for name in listener.compare_order]
    server_interfaces = [(base.qualified, iface.qualified)
                         for base in description.server_bases for iface in base.interfaces]
    body = (
        "namespace qv::contracts {\n\n"
        + _table("DescribedRecordFields", fields) + "\n"
        + _table("DescribedProxyMethods", proxy_methods) + "\n"
        + _table("DescribedListenerMethods", listener_methods) + "\n"
        + _table("DescribedStubComparisons", stub_order) + "\n"
        + _table("DescribedServerBaseInterfaces", server_interfaces)
        + "\n}  // namespace qv::contracts\n")
    return {"contracts_manifest.cpp": source(["remoting/contracts/service/contracts_manifest.h"], body)}
