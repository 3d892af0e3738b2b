"""The shapes a contract description is written in, and their checks.

A description (description.py) is plain data built from these classes. The
generator reads nothing else, so a slip shows up here as a DescriptionError
before any C++ is written.
"""

import re

SCALAR_KINDS = ("string", "int32", "int64", "bool", "enum")
_LIST = re.compile(r"^list<([A-Za-z_][A-Za-z0-9_]*)>$")
_IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
_GUID = re.compile(r"^\{([0-9A-F]{8})-([0-9A-F]{4})-([0-9A-F]{4})-([0-9A-F]{4})-([0-9A-F]{12})\}$")
_CPP_KEYWORDS = {
    "and", "auto", "bool", "break", "case", "catch", "char", "class", "const", "default", "delete", "do",
    "double", "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if",
    "inline", "int", "long", "namespace", "new", "not", "operator", "or", "private", "protected", "public",
    "register", "return", "short", "signed", "sizeof", "static", "struct", "switch", "template", "this",
    "throw", "true", "try", "typedef", "typename", "union", "unsigned", "using", "virtual", "void", "while",
}


class DescriptionError(Exception):
    pass


def _check_identifier(text, what):
    if not _IDENTIFIER.match(text) or text in _CPP_KEYWORDS:
        raise DescriptionError(f"{what}: '{text}' is not usable as a C++ name")


class TypeRef:
    """A field or parameter type: a scalar kind, "object", a record name, or list<element>."""

    def __init__(self, text):
        self.text = text
        match = _LIST.match(text)
        self.element = match.group(1) if match else None
        self.is_list = match is not None
        self.is_object = text == "object"
        self.is_scalar = text in SCALAR_KINDS
        self.is_record = not (self.is_list or self.is_object or self.is_scalar)
        if self.is_record:
            _check_identifier(text, "type")
        self.record = None  # the Record a record type or record list names, after resolve()

    def resolve(self, records, where):
        name = self.element if self.is_list else (self.text if self.is_record else None)
        if name is None or name == "string":
            return
        if name not in records:
            raise DescriptionError(f"{where}: unknown record '{name}'")
        self.record = records[name]


class Field:
    def __init__(self, key, type_text):
        _check_identifier(key, "field key")
        self.key = key
        self.type = TypeRef(type_text)
        if self.type.is_object:
            raise DescriptionError(f"field '{key}': a record holds no remote object")


class Record:
    def __init__(self, namespace, name, log_name, fields, doc=""):
        _check_identifier(name, "record")
        self.namespace = namespace
        self.name = name
        self.log_name = log_name
        self.doc = doc
        self.fields = [Field(key, type_text) for key, type_text in fields]

    @property
    def qualified(self):
        return f"{self.namespace}::{self.name}"


class Param:
    """One positional parameter, written "<type> <name>"."""

    def __init__(self, text):
        parts = text.split()
        if len(parts) != 2:
            raise DescriptionError(f"parameter '{text}': expected '<type> <name>'")
        self.type = TypeRef(parts[0])
        self.name = parts[1]
        _check_identifier(self.name, "parameter")


class Method:
    def __init__(self, name, params):
        _check_identifier(name, "method")
        self.name = name
        self.params = [Param(text) for text in params]


AIMS = ("target", "local", "located")


class Proxy:
    """A client of one contract.

    aims: how a proxy is pointed at its destination, any of
      "target"  - at a CQVRemoteObject (its location and name);
      "local"   - at an object name on location "local";
      "located" - at a location and an object name given apart.
    """

    def __init__(self, namespace, name, contract, aims, methods, doc=""):
        _check_identifier(name, "proxy")
        if not name.endswith("Proxy"):
            raise DescriptionError(f"proxy '{name}' must end in Proxy")
        for aim in aims:
            if aim not in AIMS:
                raise DescriptionError(f"proxy '{name}': unknown aim '{aim}'")
        self.namespace = namespace
        self.name = name
        self.contract = contract
        self.aims = list(aims)
        self.doc = doc
        self.methods = [Method(method, params) for method, params in methods]

    @property
    def qualified(self):
        return f"{self.namespace}::{self.name}"

    @property
    def contract_name(self):
        """The contract's own short name, e.g. DataRepository."""
        return self.name[: -len("Proxy")]


class Listener:
    """A callback interface and its stub.

    iid: the interface identifier in registry form, or None when it is never queried.
    not_mine: the stub's status for a method name that is not its own.
    compare_order: method names in the order the stub compares them.
    """

    def __init__(self, namespace, name, iid, not_mine, methods, compare_order, doc=""):
        _check_identifier(name, "listener")
        if iid is not None and not _GUID.match(iid):
            raise DescriptionError(f"listener '{name}': '{iid}' is not a GUID in registry form")
        self.namespace = namespace
        self.name = name
        self.iid = iid
        self.not_mine = not_mine
        self.doc = doc
        self.methods = [Method(method, params) for method, params in methods]
        names = [method.name for method in self.methods]
        if sorted(names) != sorted(compare_order) or len(set(names)) != len(names):
            raise DescriptionError(f"listener '{name}': compare order must name each method once")
        self.compare_order = list(compare_order)

    @property
    def qualified(self):
        return f"{self.namespace}::{self.name}"

    @property
    def stub_name(self):
        return f"{self.name}Stub"


class ServerBase:
    """The generated base of a hosted object: its class identifier, its callback
    interfaces in interface-table order (also the order its stubs are tried) and,
    for objects that hold one, the contract and class of their client proxy
    (client_proxy None: a plain CQVProxyBase)."""

    def __init__(self, namespace, name, clsid, interfaces, client_contract=None, client_proxy=None, doc=""):
        _check_identifier(name, "server base")
        if not _GUID.match(clsid):
            raise DescriptionError(f"server base '{name}': '{clsid}' is not a GUID in registry form")
        if client_proxy is not None and client_contract is None:
            raise DescriptionError(f"server base '{name}': a client proxy needs a client contract")
        self.namespace = namespace
        self.name = name
        self.clsid = clsid
        self.interface_names = list(interfaces)
        self.client_contract = client_contract
        self.client_proxy = client_proxy
        self.doc = doc
        self.interfaces = []

    @property
    def qualified(self):
        return f"{self.namespace}::{self.name}"


class Description:
    def __init__(self, records, proxies, listeners, server_bases):
        self.records = records
        self.proxies = proxies
        self.listeners = listeners
        self.server_bases = server_bases
        self._resolve()

    def _resolve(self):
        by_name = {}
        for record in self.records:
            if record.name in by_name:
                raise DescriptionError(f"record '{record.name}' is described twice")
            by_name[record.name] = record
            keys = [field.key for field in record.fields]
            if len(set(keys)) != len(keys):
                raise DescriptionError(f"record '{record.name}': a key stands twice")
        # A record may only hold records described before it, so the header
        # can define them in description order.
        seen = set()
        for record in self.records:
            for field in record.fields:
                field.type.resolve(by_name, f"{record.name}.{field.key}")
                if field.type.record is not None and field.type.record.name not in seen:
                    raise DescriptionError(f"{record.name}.{field.key}: '{field.type.record.name}' must be described first")
            seen.add(record.name)

        for owner in self.proxies + self.listeners:
            names = [method.name for method in owner.methods]
            if len(set(names)) != len(names):
                raise DescriptionError(f"'{owner.name}': a method stands twice")
            for method in owner.methods:
                for param in method.params:
                    param.type.resolve(by_name, f"{owner.name}.{method.name}.{param.name}")
        for listener in self.listeners:
            for method in listener.methods:
                if any(param.type.is_object for param in method.params):
                    raise DescriptionError(f"{listener.name}.{method.name}: callbacks carry no remote object")

        listeners = {listener.qualified: listener for listener in self.listeners}
        for base in self.server_bases:
            for name in base.interface_names:
                if name not in listeners:
                    raise DescriptionError(f"server base '{base.name}': unknown interface '{name}'")
                if listeners[name].iid is None:
                    raise DescriptionError(f"server base '{base.name}': '{name}' cannot be queried")
                base.interfaces.append(listeners[name])

        qualified = [item.qualified for item in self.records + self.proxies + self.listeners + self.server_bases]
        duplicates = {name for name in qualified if qualified.count(name) > 1}
        if duplicates:
            raise DescriptionError(f"names used twice: {sorted(duplicates)}")


def guid_initializer(text):
    """{8A8A87A9-1EF4-D929-011E-F4D929020000} as a C++ GUID initialiser."""
    match = _GUID.match(text)
    if not match:
        raise DescriptionError(f"'{text}' is not a GUID in registry form")
    data1, data2, data3, data4a, data4b = match.groups()
    tail = data4a + data4b
    data4 = ", ".join(f"0x{tail[i:i + 2]}" for i in range(0, 16, 2))
    return f"{{0x{data1}, 0x{data2}, 0x{data3}, {{{data4}}}}}"
