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
server_pid() { (. "$root/scripts/wine-env.sh" "$prefix" && wine_server_pid) || true; }
server="$(server_pid)"
. "$root/scripts/host-check.sh"
host_check test.sh "$build"
status=0
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure "$@" || status=$?
# A server that ends under its programs leaves them waiting for ever on a
# reply: the tests that were running then end at their time-out.
if [ "$(server_pid)" != "$server" ]; then
  echo "test.sh: the Wine server of $prefix (pid $server) ended during the run;" \
       "the tests running then waited until their time-out" >&2
  status=1
fi
exit "$status"
