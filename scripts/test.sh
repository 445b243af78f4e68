#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test under Wine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
BUILD_DIR="$build" bash "$root/scripts/build.sh"
prefix="$build/wineprefix"
# Every test needs the prefix's persistent server up before it starts: a
# test that started a server would hand it, and Wine's service processes,
# its output pipes, and CTest would wait on them.
if ! bash "$root/scripts/wine-server.sh" start "$prefix"; then
  echo "test.sh: the persistent Wine server of $prefix is not running; not running the tests" >&2
  exit 1
fi
trap 'bash "$root/scripts/wine-server.sh" stop "$prefix"' EXIT
. "$root/scripts/host-check.sh"
host_check test.sh "$build"
# ctest-wine.sh fails the run, saying how, when the server ends under it.
bash "$root/scripts/ctest-wine.sh" "$build" -j "$(nproc)" --output-on-failure "$@"
