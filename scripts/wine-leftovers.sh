#!/usr/bin/env bash
# Checks, once the tests of a prefix have ended, that they ran on the
# prefix's persistent server (an ordinary one, started by a test, would have
# ended with its programs), that none of their processes is left, and that no
# process of the prefix holds a pipe as a standard stream: what is left is
# the server and Wine's service processes, and a test runner would wait on a
# pipe any of them held.
# Usage: wine-leftovers.sh PREFIX
set -euo pipefail
. "$(dirname "$0")/wine-env.sh" "$1"
status=0
if ! wine_server_persistent; then
  echo "wine-leftovers.sh: no persistent server runs for $WINEPREFIX: the tests started servers of their own" >&2
  status=1
fi
for p in $(wine_prefix_processes); do
  name="$(cat "/proc/$p/comm" 2>/dev/null || true)"
  case "$name" in
    wineserver|wineserver32|wineserver64|services.exe|winedevice.exe|plugplay.exe|svchost.exe|rpcss.exe|explorer.exe) ;;
    "") continue ;;
    *) echo "wine-leftovers.sh: $name (pid $p) still runs after the tests" >&2; status=1 ;;
  esac
  for fd in 0 1 2; do
    case "$(readlink "/proc/$p/fd/$fd" 2>/dev/null || true)" in
      pipe:*|socket:*)
        echo "wine-leftovers.sh: $name (pid $p) holds a pipe as its stream $fd" >&2; status=1 ;;
    esac
  done
done
exit "$status"
