#!/usr/bin/env bash
# Brings every Debian package the build, the tests and the benchmarks need.
# Idempotent: apt-get runs only for what is missing.
set -euo pipefail

packages=(
  build-essential g++ gcc cmake ninja-build pkg-config python3 lld lld-15
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3
  libcrypto++-dev
  libcairo2-dev libpango1.0-dev libfontconfig-dev fonts-liberation2 fonts-dejavu-core
  libspdlog-dev libgoogle-glog-dev
  rapidjson-dev nlohmann-json3-dev
  libunwind-dev
  lldb
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
