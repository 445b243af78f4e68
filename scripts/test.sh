#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test under Wine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
BUILD_DIR="$build" bash "$root/scripts/build.sh"
prefix="$build/wineprefix"
bash "$root/scripts/wine-server.sh" start "$prefix"
trap 'bash "$root/scripts/wine-server.sh" stop "$prefix"' EXIT
. "$root/scripts/host-check.sh"
host_check test.sh "$build"
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure "$@"
