"""The server bases of the hosted objects: their callback interfaces in
interface-table order, the defaults of every callback, dispatch to the stubs in
that same order, and the embedded client proxy where the object holds one."""

from cpp_types import narrow_literal
from cpp_writer import comment, header, in_namespaces, source
from contract_model import guid_initializer
from emit_listeners import handler_signature


def _proxy_type(base):
    if base.client_contract is None:
        return None
    return base.client_proxy or "CQVProxyBase"


def _declaration(base):
    lines = [comment(base.doc).rstrip("\n")] if base.doc else []
    lines += [f"// {base.clsid}", f"inline constexpr CLSID CLSID_{base.name} = {guid_initializer(base.clsid)};", ""]
    if base.client_proxy:
        lines += ["// The object's own address; it has no methods and never sends.",
                  f"class {base.client_proxy} : public CQVProxyBase {{}};", ""]
    bases = ",\n".join([f"      public CQVIDLObjectBase<{base.name}, CLSID_{base.name}>"]
                        + [f"      public {iface.qualified}" for iface in base.interfaces])
    lines += [
        "// The hosted-object base dispatches through DispatchToStubs, answers",
        "// QueryInterface for the callback interfaces through QueryCallbackInterface"
        + (" and" if _proxy_type(base) else "."),
    ]
    if _proxy_type(base):
        lines.append("// re-aims the client proxy through InitClientProxy at every Attach.")
    lines += [f"class {base.name}", f"    : {bases.lstrip()} {{", "public:",
              f"    static constexpr const CLSID& kClassId = CLSID_{base.name};"]
    if _proxy_type(base):
        lines.append(f"    static constexpr const char* kClientContract = {narrow_literal(base.client_contract)};")
    lines += ["", f"    virtual ~{base.name}() = default;", "",
              "    // Every callback answers 0 until the object overrides it."]
    for iface in base.interfaces:
        for method in iface.methods:
            lines.append(f"    HRESULT {method.name}({handler_signature(method, named=False)}) override {{ return S_OK; }}")
    lines += [
        "",
        "    // Offers the message to the stubs in interface order while they answer a",
        "    // failure (another stub's method); starts from E_FAIL. The last answer is the result.",
        "    HRESULT DispatchToStubs(IQVInteropMessage* message);",
        "    // One of the callback interfaces, with a reference taken; E_NOINTERFACE for others.",
        "    HRESULT QueryCallbackInterface(REFIID riid, void** object);",
    ]
    if _proxy_type(base):
        lines += [
            "    // Aims the client proxy at the object's own address: its location and name,",
            "    // the client contract, and the copies \"local\", the contract and the name.",
            "    HRESULT InitClientProxy(const CQVIDLObjectProperties& identity);",
            f"    const {_proxy_type(base)}& GetClientProxy() const {{ return m_clientProxy; }}",
            "",
            "protected:",
            f"    {_proxy_type(base)} m_clientProxy;",
        ]
    lines.append("};")
    return "\n".join(lines) + "\n"


def _definition(base):
    stubs = "".join(
        f"    if (FAILED(hr)) hr = {iface.namespace}::{iface.stub_name}::Dispatch(this, message);\n"
        for iface in base.interfaces)
    queries = "".join(
        f"    if (riid == {iface.namespace}::IID_{iface.name}) {{\n"
        f"        auto* face = static_cast<{iface.qualified}*>(this);\n"
        "        face->AddRef();\n"
        "        *object = face;\n"
        "        return S_OK;\n"
        "    }\n"
        for iface in base.interfaces)
    out = (
        f"HRESULT {base.name}::DispatchToStubs(IQVInteropMessage* message) {{\n"
        "    HRESULT hr = E_FAIL;\n"
        f"{stubs}"
        "    return hr;\n"
        "}\n\n"
        f"HRESULT {base.name}::QueryCallbackInterface(REFIID riid, void** object) {{\n"
        "    if (object == nullptr) return E_POINTER;\n"
        "    *object = nullptr;\n"
        f"{queries}"
        "    return E_NOINTERFACE;\n"
        "}\n"
    )
    if _proxy_type(base):
        out += (
            f"\nHRESULT {base.name}::InitClientProxy(const CQVIDLObjectProperties& identity) {{\n"
            "    return m_clientProxy.Init(identity.m_interop, identity.m_location, kClientContract, "
            "identity.m_objectName, u\"local\",\n"
            "                              kClientContract, identity.m_objectName);\n"
            "}\n"
        )
    return out


def emit(description):
    bases = description.server_bases
    return {
        "server_bases.h": header(
            ["remoting/contracts/listeners.h", "remoting/message/iqv_interop_message.h",
             "remoting/objects/idl_object_base.h", "remoting/objects/idl_object_properties.h",
             "remoting/objects/proxy_base.h", "win/types.h"],
            "// The generated bases of the hosted objects. The interface order is the\n"
            "// order of the object's interface table and the order its stubs are tried.\n\n"
            + in_namespaces(bases, _declaration)),
        "server_bases.cpp": source(["remoting/contracts/server_bases.h", "remoting/contracts/stubs.h"],
                                   in_namespaces(bases, _definition)),
    }
