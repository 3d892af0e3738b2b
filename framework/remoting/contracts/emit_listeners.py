"""The listener interfaces (callbacks a hosted object or a synchronous client
receives) and their stubs."""

from cpp_types import value_type, wide_literal
from cpp_writer import comment, header, in_namespaces, source
from contract_model import guid_initializer


def handler_signature(method, named=True):
    """A listener method's parameters: every value by address."""
    return ", ".join(f"{value_type(param.type)}*" + (f" {param.name}" if named else "") for param in method.params)


def _interface(listener):
    lines = [comment(listener.doc).rstrip("\n")] if listener.doc else []
    if listener.iid is not None:
        lines += [f"// {listener.iid}",
                  f"inline constexpr IID IID_{listener.name} = {guid_initializer(listener.iid)};", ""]
    lines += [f"class {listener.name} : public IUnknown {{", "public:"]
    for method in listener.methods:
        lines.append(f"    virtual HRESULT {method.name}({handler_signature(method)}) = 0;")
    lines += ["", "protected:", f"    ~{listener.name}() = default;", "};"]
    return "\n".join(lines) + "\n"


def _stub_declaration(listener):
    stub = listener.stub_name
    iface = listener.name
    return (
        f"// Offers a message to a {iface}: the methods it knows, compared in order,\n"
        f"// are {', '.join(listener.compare_order)}.\n"
        f"class {stub} {{\n"
        "public:\n"
        "    // The answer for a method name that is not this stub's, so the next stub is tried.\n"
        f"    static constexpr HRESULT kNotMine = static_cast<HRESULT>(0x{listener.not_mine:08X});\n\n"
        f"    {stub}() = default;\n"
        f"    explicit {stub}({iface}* listener) : m_listener(listener) {{}}\n\n"
        "    // kNotMine for another method's name; for one of its own, unpacks the\n"
        "    // parameters, calls the listener and answers success whatever the handler\n"
        "    // answered. A null listener is never called.\n"
        f"    static HRESULT Dispatch({iface}* listener, IQVInteropMessage* message);\n"
        "    // The same for the listener this stub holds.\n"
        "    HRESULT Dispatch(IQVInteropMessage* message) const { return Dispatch(m_listener, message); }\n\n"
        f"    void SetListener({iface}* listener) {{ m_listener = listener; }}\n"
        f"    {iface}* GetListener() const {{ return m_listener; }}\n\n"
        "private:\n"
        f"    {iface}* m_listener = nullptr;\n"
        "};\n"
    )


def _stub_definition(listener):
    iface = listener.name
    entries = "".join(
        f"        {{{wide_literal(name)},\n"
        f"         [](Listener* listener, IQVInteropMessage* message) {{\n"
        f"             return qv::contracts::UnpackCall(listener, message, &Listener::{name});\n"
        "         }},\n"
        for name in listener.compare_order)
    return (
        f"HRESULT {listener.stub_name}::Dispatch({iface}* listener, IQVInteropMessage* message) {{\n"
        f"    using Listener = {iface};\n"
        "    static constexpr qv::contracts::StubMethod<Listener> kMethods[] = {\n"
        f"{entries}"
        "    };\n"
        "    return qv::contracts::DispatchByName(listener, message, kMethods, kNotMine);\n"
        "}\n"
    )


def emit(description):
    listeners = description.listeners
    return {
        "listeners.h": header(
            ["remoting/contracts/records.h", "win/cstring.h", "win/types.h", "win/unknwn.h"],
            "// The callback interfaces of the service contracts. Methods stand in slot\n"
            "// order; parameters in wire order, each passed by address.\n\n"
            + in_namespaces(listeners, _interface)),
        "stubs.h": header(
            ["remoting/contracts/listeners.h", "remoting/message/iqv_interop_message.h", "win/types.h"],
            "// The stubs of the callback interfaces. A stub is stateless: the static\n"
            "// Dispatch serves hosted objects, which try their stubs in a fixed order;\n"
            "// a synchronous client holds its listener in the stub.\n\n"
            + in_namespaces(listeners, _stub_declaration)),
        "stubs.cpp": source(["remoting/contracts/stubs.h", "remoting/contracts/stub_calls.h"],
                            in_namespaces(listeners, _stub_definition)),
    }
