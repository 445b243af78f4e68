#!/usr/bin/env bash
# Sets up the machine, builds, and runs the end-to-end demo (quixud demo)
# under Wine. Exits with the demo's status.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
BUILD_DIR="$build" bash "$root/scripts/build.sh"
prefix="$build/wineprefix"
bash "$root/scripts/wine-server.sh" start "$prefix"
trap 'bash "$root/scripts/wine-server.sh" stop "$prefix"' EXIT
status=0
bash "$root/scripts/wine-run.sh" "$prefix" "$build/bin/quixud.exe" demo "$@" || status=$?
exit "$status"
