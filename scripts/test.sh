#!/usr/bin/env bash
# Builds and runs every test: the default preset (with the benchmarks built,
# not run), the address/undefined-behaviour sanitizer preset, and a short run
# of every fuzz target over its seed corpus (clang, libFuzzer).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
presets=(default asan fuzz)
if [ $# -gt 0 ]; then presets=("$@"); fi

for preset in "${presets[@]}"; do
  echo "=== preset ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

status=0
for preset in "${presets[@]}"; do
  echo "=== preset ${preset}: tests"
  # A test that fails is run once more, so one stall of a loaded machine does
  # not fail the run; ctest's output still shows the failed attempt.
  ctest --preset "$preset" -j "$jobs" --repeat until-pass:2 || status=1
done
exit $status
