#!/usr/bin/env bash
# Sets up the machine, builds, and runs the end-to-end demo (quixud demo)
# under Wine. Exits with the demo's status. The set-up and build print a line
# per step; their full output is in the build folder (demo-build.log).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
mkdir -p "$build"
log="$build/demo-build.log"
: >"$log"
step() {
  local what="$1"
  shift
  echo "demo: $what"
  "$@" >>"$log" 2>&1 || { echo "demo: FAILED: $what; the last lines of $log:" >&2; tail -n 30 "$log" >&2; exit 1; }
}
step "setting up the machine (scripts/setup.sh; full log: $log)" bash "$root/scripts/setup.sh"
step "configuring $build" cmake -S "$root" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" -DCMAKE_BUILD_TYPE=Release
step "building" cmake --build "$build" -j "$(nproc)"
prefix="$build/wineprefix"
step "starting the Wine server of $prefix" bash "$root/scripts/wine-server.sh" start "$prefix"
trap 'bash "$root/scripts/wine-server.sh" stop "$prefix"' EXIT
. "$root/scripts/host-check.sh"
host_check demo.sh "$build"
status=0
bash "$root/scripts/wine-run.sh" "$prefix" "$build/bin/quixud.exe" demo "$@" || status=$?
exit "$status"
