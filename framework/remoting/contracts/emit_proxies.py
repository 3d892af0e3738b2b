"""The proxies: one CQVProxyBase class per contract, one method per operation."""

from cpp_types import has_plain_form, narrow_literal, plain_param, proxy_param, wide_literal
from cpp_writer import comment, header, in_namespaces, source

_AIM_DECLARATIONS = {
    # aim: (parameters, the arguments after the interop, what it does)
    "target": ("IQVInterop* interop, const CQVRemoteObject& target", "target",
               "At the target's location and name."),
    "local": ("IQVInterop* interop, LPCWSTR objectName", "objectName",
              "At an object name on \"local\"."),
    "located": ("IQVInterop* interop, LPCWSTR location, LPCWSTR objectName", "location, objectName",
                "At a location and an object name."),
}
_AIM_HELPERS = {"target": "AimAtTarget", "local": "AimAtLocal", "located": "AimAtLocated"}


def _signature(method, param_type):
    params = [f"{param_type(param.type)} {param.name}" for param in method.params]
    return ", ".join(params + ["DWORD extra"])


def _declaration(proxy):
    lines = [comment(proxy.doc).rstrip("\n")] if proxy.doc else []
    lines += [
        f"// Calls of \"{proxy.contract}\". Every method sends one request and returns the",
        "// local status; answers come back later as callbacks to the object passed as",
        "// caller or listener. `extra` not 0 sends through SendRequestEx.",
        f"class {proxy.name} : public CQVProxyBase {{",
        "public:",
        f"    static constexpr const char* kContract = {narrow_literal(proxy.contract)};",
        "",
        "    // Holds empty strings until aimed (or Init).",
        f"    {proxy.name}() = default;",
    ]
    for aim in proxy.aims:
        params, args, _ = _AIM_DECLARATIONS[aim]
        lines.append(f"    {proxy.name}({params}) {{ AimAt(interop, {args}); }}")
    lines.append("")
    for aim in proxy.aims:
        params, _, what = _AIM_DECLARATIONS[aim]
        lines.append(f"    // {what}")
        lines.append(f"    HRESULT AimAt({params});")
    for method in proxy.methods:
        lines.append("")
        lines.append(f"    HRESULT {method.name}({_signature(method, proxy_param)} = 0);")
        if has_plain_form(method):
            lines.append(f"    HRESULT {method.name}({_signature(method, plain_param)} = 0);")
    lines.append("};")
    return "\n".join(lines) + "\n"


def _plain_argument(param):
    if param.type.is_scalar:
        return f"&{param.name}Value" if param.type.text == "string" else f"&{param.name}"
    return param.name


def _definition(proxy):
    out = []
    for aim in proxy.aims:
        params, args, _ = _AIM_DECLARATIONS[aim]
        out.append(
            f"HRESULT {proxy.name}::AimAt({params}) {{\n"
            f"    return qv::contracts::{_AIM_HELPERS[aim]}(*this, interop, kContract, {args});\n"
            "}\n")
    for method in proxy.methods:
        args = "".join(f", {param.name}" for param in method.params)
        out.append(
            f"HRESULT {proxy.name}::{method.name}({_signature(method, proxy_param)}) {{\n"
            f"    return qv::contracts::SendCall(*this, {wide_literal(method.name)}, extra{args});\n"
            "}\n")
        if has_plain_form(method):
            locals_ = "".join(f"    const CStringW {param.name}Value({param.name});\n"
                              for param in method.params if param.type.text == "string")
            forwarded = ", ".join([_plain_argument(param) for param in method.params] + ["extra"])
            out.append(
                f"HRESULT {proxy.name}::{method.name}({_signature(method, plain_param)}) {{\n"
                f"{locals_}"
                f"    return {method.name}({forwarded});\n"
                "}\n")
    return "\n".join(out)


def emit(description):
    body = in_namespaces(description.proxies, _declaration)
    return {
        "proxies.h": header(
            ["remoting/contracts/records.h", "remoting/interop/iqv_interop.h", "remoting/objects/proxy_base.h",
             "remoting/objects/remote_object.h", "win/cstring.h", "win/types.h"],
            "// The proxies of the service contracts (and of the in-process listener\n"
            "// contracts). Parameters stand in wire order. The first form of a method\n"
            "// takes objects and scalars by address (null sends an empty string or 0); the\n"
            "// second, where there is one, takes text and numbers as they are.\n\n" + body),
        "proxies.cpp": source(["remoting/contracts/proxies.h", "remoting/contracts/proxy_calls.h"],
                              in_namespaces(description.proxies, _definition)),
    }
