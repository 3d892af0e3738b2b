"""How description types read in C++, for each place a value stands."""

_VALUE = {"string": "CStringW", "int32": "INT", "int64": "LONGLONG", "bool": "bool", "enum": "INT"}
_PLAIN = {"string": "LPCWSTR", "int32": "INT", "int64": "LONGLONG", "bool": "bool", "enum": "INT"}


def value_type(type_ref):
    """The type that holds the value: a record field, a stub's slot, a decoded parameter."""
    if type_ref.is_object:
        return "CStringW"  # a remote object travels as its name
    if type_ref.is_scalar:
        return _VALUE[type_ref.text]
    if type_ref.is_list:
        element = "CStringW" if type_ref.element == "string" else type_ref.record.qualified
        return f"CQVSerializableList<{element}>"
    return type_ref.record.qualified


def initializer(type_ref):
    """The brace initialiser a value starts with: zero, false or empty."""
    if type_ref.is_scalar and type_ref.text != "string":
        return "false" if type_ref.text == "bool" else "0"
    return ""


def proxy_param(type_ref):
    """A proxy method's parameter: objects and scalars by address (null allowed), records by reference."""
    if type_ref.is_object:
        return "const CQVRemoteObject*"
    if type_ref.is_scalar:
        return f"const {_VALUE[type_ref.text]}*"
    return f"const {value_type(type_ref)}&"


def plain_param(type_ref):
    """A convenience form's parameter: strings as text, numbers and flags by value."""
    if type_ref.is_scalar:
        return _PLAIN[type_ref.text]
    return proxy_param(type_ref)


def has_plain_form(method):
    return any(param.type.is_scalar for param in method.params)


def callback_param(type_ref):
    """A callback builder's parameter: what the service hands in."""
    return plain_param(type_ref)


def wide_literal(text):
    escaped = text.replace("\\", "\\\\").replace('"', '\\"')
    return f'u"{escaped}"'


def narrow_literal(text):
    escaped = text.replace("\\", "\\\\").replace('"', '\\"')
    return f'"{escaped}"'
