"""The records: one CQVSerializable class per described record."""

from cpp_types import initializer, narrow_literal, value_type, wide_literal
from cpp_writer import comment, header, in_namespaces, source


def _declaration(record):
    fields = []
    for field in record.fields:
        init = initializer(field.type)
        init_text = f" = {init}" if init else ""
        fields.append(f"    {value_type(field.type)} {field.key}{init_text};\n")
    return (
        comment(record.doc)
        + f"class {record.name} : public CQVSerializable {{\n"
        + "public:\n"
        + f"    static constexpr const char* kSerializableListName = {narrow_literal(record.log_name)};\n\n"
        + "    HRESULT Serialize(CQVJSONParser& writer, LPCWSTR name) const override;\n"
        + "    HRESULT Unserialize(CQVJSONParser& reader, bool named) override;\n\n"
        + "".join(fields)
        + "};\n"
    )


def _definition(record):
    # Members through this->: a field may share its name with a parameter ("name").
    keyed = ",\n".join(f"        Keyed({wide_literal(field.key)}, this->{field.key})" for field in record.fields)
    members = ",\n".join(f"        this->{field.key}" for field in record.fields)
    return (
        f"HRESULT {record.name}::Serialize(CQVJSONParser& writer, LPCWSTR name) const {{\n"
        "    using qv::contracts::Keyed;\n"
        "    return qv::contracts::WriteRecord(\n"
        "        writer, name,\n"
        f"{keyed});\n"
        "}\n\n"
        f"HRESULT {record.name}::Unserialize(CQVJSONParser& reader, bool named) {{\n"
        "    return qv::contracts::ReadRecord(\n"
        "        reader, named,\n"
        f"{members});\n"
        "}\n"
    )


def emit(description):
    body = (
        "// Records of the service contracts. Fields stand in wire order: the order\n"
        "// they are written in and read back in. Every field starts zero, false or empty.\n\n"
        + in_namespaces(description.records, _declaration)
    )
    return {
        "records.h": header(
            ["json/serializable.h", "json/serializable_list.h", "win/cstring.h", "win/types.h"], body),
        "records.cpp": source(
            ["remoting/contracts/records.h", "remoting/contracts/record_fields.h"],
            in_namespaces(description.records, _definition)),
    }
