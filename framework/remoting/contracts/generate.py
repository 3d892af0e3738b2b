#!/usr/bin/env python3
"""Writes the C++ of the service contracts from description.py.

    generate.py --output-dir DIR FILE...

FILE names every file the build expects (relative to DIR/remoting/contracts);
the run fails when the generator would write a different set, so the build's
list of outputs and the generator cannot drift apart.
"""

import argparse
import os
import sys

# The source tree stays clean: no __pycache__ beside the description.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import emit_listeners  # noqa: E402
import emit_manifest  # noqa: E402
import emit_proxies  # noqa: E402
import emit_records  # noqa: E402
import emit_server_bases  # noqa: E402
import emit_service  # noqa: E402
from contract_model import DescriptionError  # noqa: E402

EMITTERS = [emit_records, emit_proxies, emit_listeners, emit_server_bases, emit_service, emit_manifest]


def generate(description):
    files = {}
    for emitter in EMITTERS:
        for name, text in emitter.emit(description).items():
            if name in files:
                raise DescriptionError(f"two emitters write {name}")
            files[name] = text
    return files


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--output-dir", required=True)
    parser.add_argument("expected", nargs="*")
    args = parser.parse_args(argv)
    try:
        from description import DESCRIPTION
        files = generate(DESCRIPTION)
    except DescriptionError as error:
        print(f"generate.py: {error}", file=sys.stderr)
        return 1
    if args.expected and sorted(args.expected) != sorted(files):
        print(f"generate.py: the build expects {sorted(args.expected)}, the generator writes {sorted(files)}",
              file=sys.stderr)
        return 1
    target = os.path.join(args.output_dir, "remoting", "contracts")
    os.makedirs(target, exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(target, name), "w", encoding="utf-8", newline="\n") as out:
            out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
