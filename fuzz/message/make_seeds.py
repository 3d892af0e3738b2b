#!/usr/bin/env python3
"""Writes the seed images of the message fuzz target into corpus/.

Images are laid out by hand from the wire layout: 1344-byte header, payload,
three zero bytes; little-endian integers; UTF-16LE fields.
"""
import os
import struct

FIELDS = {  # name: (offset, units)
    "contract": (12, 100), "conduit": (212, 100), "object": (412, 50),
    "function": (512, 50), "aux1": (612, 50), "aux2": (712, 50),
    "origin_conduit": (812, 100), "origin_contract": (1012, 100), "origin_object": (1212, 50),
}


def image(payload, strings=None, raw_fields=None):
    data = bytearray(1344 + len(payload) + 3)
    struct.pack_into("<I", data, 0, len(data))
    struct.pack_into("<I", data, 1312, 16)
    for name, text in (strings or {}).items():
        offset, units = FIELDS[name]
        encoded = text.encode("utf-16-le")[: 2 * (units - 1)]
        data[offset:offset + len(encoded)] = encoded
    for name, fill in (raw_fields or {}).items():
        offset, units = FIELDS[name]
        data[offset:offset + 2 * units] = fill * (2 * units)
    data[1344:1344 + len(payload)] = payload
    return bytes(data)


def request(text):
    return (text + "\0").encode("utf-16-le")


ROUTE = {"function": "DataSubscribe", "conduit": "Server", "contract": "framework.DataRepository",
         "object": "DataRepository", "origin_conduit": "Server",
         "origin_contract": "framework.DataRepository", "origin_object": "DataRepository"}

SEEDS = {
    "data_subscribe": image(request('"TrayObject_1"~""["TrayVisible"]'), ROUTE),
    "empty_request": image(request(""), {"function": "ExitRequest", "conduit": "local", "object": "Controller"}),
    "mixed_parameters": image(request('true~""-7~""9007199254740993~""{"name":"a\\"b","count":3,"items":["x",null]}'),
                              {"function": "Result", "conduit": "local", "object": "TrayObject_1"}),
    "smallest": image(b"\x7b"),
    "unterminated_fields": image(b"A\0B\0C\0", raw_fields={name: b"\x41" for name in FIELDS}),
}

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
