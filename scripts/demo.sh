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
# Log files and standard output; levels 1-8, trace (32), debug (16) and QA (512).
build/default/platform/tools/qvreg/qvreg set 'HKLM\SOFTWARE\Quorvel\Log' Destination dword 0x11
build/default/platform/tools/qvreg/qvreg set 'HKLM\SOFTWARE\Quorvel\Log' Level dword 0x23F
build/default/platform/tools/qvreg/qvreg list 'HKLM\SOFTWARE\Quorvel\Log'
echo "--- qvlogdemo (standard output)"
build/default/framework/foundation/tools/qvlogdemo/qvlogdemo
echo "--- log files"
find "$root/ProgramData" -type f -print | sort | while read -r file; do
  echo "== $file"
  iconv -f UTF-16LE -t UTF-8 "$file" | sed 's/^\xEF\xBB\xBF//'
done
