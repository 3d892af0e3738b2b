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
    body = "namespace qv::contracts {\n\n" + _table("DescribedRecordFields", fields) + "\n}  // namespace qv::contracts\n"
    return {"contracts_manifest.cpp": source(["remoting/contracts/service/contracts_manifest.h"], body)}
