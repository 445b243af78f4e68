#!/usr/bin/env bash
# Builds, then runs the benchmark (quixud_bench) under Wine: every operation
# against its floor, in one process. Not a test; nothing here passes or fails
# on speed. Arguments go to the program (--rounds, --iterations,
# --record-iterations, --only); QUD_BENCH_* settings are passed through.
# Run it on a quiet machine: the load average is printed before and after.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
BUILD_DIR="$build" bash "$root/scripts/build.sh"
prefix="$build/wineprefix"
bash "$root/scripts/wine-server.sh" start "$prefix"
trap 'bash "$root/scripts/wine-server.sh" stop "$prefix"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) CPUs)"
status=0
bash "$root/scripts/wine-run.sh" "$prefix" "$build/bin/quixud_bench.exe" "$@" || status=$?
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
