#!/usr/bin/env python3
"""Writes the seed inputs of the resource fuzz target into corpus/.

The first byte picks the form: 0, a whole container file; 1, the bytes of a
version resource that the target wraps in a container itself. Containers and
version blocks are laid out by hand from docs/resources.md: little-endian
numbers, UTF-16LE texts.
"""
import os
import struct

RT_STRING, RT_RCDATA, RT_VERSION = 6, 10, 16


def align(data, n):
    data.extend(b"\0" * (-len(data) % n))


def container(entries):
    """entries: (type, name, bytes); a type or name is an int or a str."""
    count = len(entries)
    out = bytearray(16 + 24 * count)
    out[0:8] = b"QVRSRC\0\x01"
    struct.pack_into("<I", out, 8, count)
    fields = []
    for type_, name, data in entries:
        keys = []
        for key in (type_, name):
            if isinstance(key, int):
                keys += [key, 0]
            else:
                align(out, 2)
                keys += [0xFFFFFFFF, len(out)]
                text = key.encode("utf-16-le")
                out += struct.pack("<H", len(text) // 2) + text
        align(out, 8)
        fields.append(keys + [len(out), len(data)])
        out += data
    align(out, 16)
    struct.pack_into("<I", out, 12, len(out))
    for i, f in enumerate(fields):
        struct.pack_into("<6I", out, 16 + 24 * i, *f)
    return bytes(out)


def block(key, value=b"", text=False, children=()):
    out = bytearray(struct.pack("<HHH", 0, len(value) // 2 if text else len(value), 1 if text else 0))
    out += key.encode("utf-16-le") + b"\0\0"
    align(out, 4)
    out += value
    for child in children:
        align(out, 4)
        out += child
    struct.pack_into("<H", out, 0, len(out))
    return bytes(out)


def version(numbers, strings):
    ms = (numbers[0] << 16) | numbers[1]
    ls = (numbers[2] << 16) | numbers[3]
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x10000, ms, ls, ms, ls, 0x3F, 0, 0x40004, 1, 0, 0, 0)
    table = [block(k, (v + "\0").encode("utf-16-le"), True) for k, v in strings]
    return block("VS_VERSION_INFO", fixed, children=[
        block("StringFileInfo", text=True, children=[block("040904B0", text=True, children=table)]),
        block("VarFileInfo", text=True, children=[block("Translation", struct.pack("<HH", 0x0409, 0x04B0))]),
    ])


def strings_block(texts):
    out = bytearray()
    for t in texts + [""] * (16 - len(texts)):
        data = t.encode("utf-16-le")
        out += struct.pack("<H", len(data) // 2) + data
    return bytes(out)


PRODUCT = version([1, 0, 0, 0], [("CompanyName", "Quorvel"), ("FileDescription", "Service assist"),
                                  ("FileVersion", "1.0.0.0"), ("ProductVersion", "1.0.0.0")])
SEEDS = {
    "container_empty": b"\0" + container([]),
    "container_rcdata": b"\0" + container([(RT_RCDATA, 1, b"data"), ("PNG", "Logo", b"\x89PNG")]),
    "container_strings": b"\0" + container([(RT_STRING, 1, strings_block(["first", "", "third"]))]),
    "container_version": b"\0" + container([(RT_VERSION, 1, PRODUCT), (RT_RCDATA, 2, b"x")]),
    "version_product": b"\x01" + PRODUCT,
    "version_bare": b"\x01" + version([4, 3, 2, 1], []),
}

if __name__ == "__main__":
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
