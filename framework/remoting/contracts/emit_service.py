"""The service side: for each contract a decoder that turns a request into its
method and typed parameters, and for each callback a builder that makes the
request the service sends."""

from cpp_types import callback_param, initializer, value_type, wide_literal
from cpp_writer import header, in_namespaces, source


def _request_name(proxy):
    return f"{proxy.contract_name}Request"


def _request_declaration(proxy):
    name = _request_name(proxy)
    lines = [f"// A request to \"{proxy.contract}\", decoded.", f"struct {name} {{"]
    for method in proxy.methods:
        lines.append(f"    struct {method.name} {{")
        for param in method.params:
            init = initializer(param.type)
            lines.append(f"        {value_type(param.type)} {param.name}" + (f" = {init};" if init else ";"))
        lines.append("    };")
    alternatives = ", ".join(["std::monostate"] + [method.name for method in proxy.methods])
    lines += [
        "",
        "    // The method name as the header gives it.",
        "    CStringW method;",
        "    // The parameters of the method named, monostate for a name the contract lacks.",
        f"    std::variant<{alternatives}> call;",
        "    // The first parameter that could not be read (it holds zero, false or empty), or -1.",
        "    int unreadParameter = -1;",
        "    // Text stood after the last parameter.",
        "    bool extraText = false;",
        "};",
        "",
        "// S_OK when every parameter was read; the first unreadable parameter's status",
        "// otherwise; QV_E_SERVICE_UNKNOWN_METHOD for a method the contract does not have.",
        f"HRESULT Decode{name}(IQVInteropMessage* message, {name}& request);",
    ]
    return "\n".join(lines) + "\n"


def _request_definition(proxy):
    name = _request_name(proxy)
    entries = []
    for method in proxy.methods:
        fields = "".join(f", call.{param.name}" for param in method.params)
        holder = "auto& call = " if method.params else ""
        entries.append(
            f"        {{{wide_literal(method.name)},\n"
            "         [](CQVJSONParser* reader, Request& request) {\n"
            f"             {holder}request.call.emplace<Request::{method.name}>();\n"
            f"             return qv::contracts::ReadParameters(reader, request.unreadParameter{fields});\n"
            "         }},\n")
    return (
        f"HRESULT Decode{name}(IQVInteropMessage* message, {name}& request) {{\n"
        f"    using Request = {name};\n"
        "    static constexpr qv::contracts::ServiceMethod<Request> kMethods[] = {\n"
        + "".join(entries)
        + "    };\n"
        "    return qv::contracts::DecodeByName(message, request, kMethods);\n"
        "}\n"
    )


def _builder_signature(method):
    params = [f"{callback_param(param.type)} {param.name}" for param in method.params]
    return ", ".join(["const qv::contracts::CallbackAddress& to"] + params + ["IQVInteropMessage** message"])


def _builder_declaration(listener):
    lines = [f"// The requests the service sends to a {listener.qualified}: each made into a",
             "// message to `to`, which the caller releases.",
             f"struct {listener.name}Callbacks {{"]
    for method in listener.methods:
        lines.append(f"    static HRESULT {method.name}({_builder_signature(method)});")
    lines.append("};")
    return "\n".join(lines) + "\n"


def _builder_definition(listener):
    out = []
    for method in listener.methods:
        args = "".join(
            f", &{param.name}" if param.type.is_scalar and param.type.text != "string" else f", {param.name}"
            for param in method.params)
        out.append(
            f"HRESULT {listener.name}Callbacks::{method.name}({_builder_signature(method)}) {{\n"
            f"    return qv::contracts::BuildCall(to, {wide_literal(method.name)}, message{args});\n"
            "}\n")
    return "\n".join(out)


def emit(description):
    common = ["remoting/contracts/records.h", "remoting/contracts/service/service_calls.h",
              "remoting/message/iqv_interop_message.h", "win/cstring.h", "win/types.h"]
    return {
        "service_requests.h": header(
            common + ["<variant>"],
            "// Decoders of the requests the contracts receive, for the simulated service\n"
            "// and the tests. Parameters are read in wire order, as a stub reads them.\n\n"
            + in_namespaces(description.proxies, _request_declaration, suffix="service")),
        "service_requests.cpp": source(
            ["remoting/contracts/service_requests.h"],
            in_namespaces(description.proxies, _request_definition, suffix="service")),
        "callback_requests.h": header(
            common,
            "// Builders of the callbacks the service sends: each makes one request, its\n"
            "// parameters in wire order, as a proxy would send it.\n\n"
            + in_namespaces(description.listeners, _builder_declaration, suffix="service")),
        "callback_requests.cpp": source(
            ["remoting/contracts/callback_requests.h"],
            in_namespaces(description.listeners, _builder_definition, suffix="service")),
    }
