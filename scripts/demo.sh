#!/usr/bin/env bash
# Builds the programs and runs the demo in a fresh machine root.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

root=$(mktemp -d /tmp/quorvel-demo-XXXXXX)
export QV_MACHINE_ROOT="$root"
echo "demo machine root: $root"
build/default/platform/tools/qvreg set 'HKLM\SOFTWARE\Quorvel\Log' Destination dword 0x11
build/default/platform/tools/qvreg list 'HKLM\SOFTWARE\Quorvel\Log'
build/default/framework/foundation/tools/qvlogdemo
echo "log files:"
find "$root/ProgramData" -type f -print
