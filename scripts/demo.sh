#!/usr/bin/env bash
# The demo: installs what is missing, builds the programs, and plays the tour
# (demo/tour.txt, or the tour file given) against the simulated service in a
# fresh machine root. The report and the pictures land in demo-output/ (or the
# folder given second).
set -euo pipefail
cd "$(dirname "$0")/.."

tour=${1:-demo/tour.txt}
output=${2:-demo-output}

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target qvtour -j "$(nproc)"
exec build/default/tools/demo-tour/qvtour "$tour" "$output"
