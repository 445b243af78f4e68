#!/usr/bin/env bash
# Starts or stops the persistent wineserver of a prefix.
# Usage: wine-server.sh start|stop PREFIX
# start fails, saying so, when the prefix's server is not a persistent one
# afterwards (an ordinary server that does not end, started by a program
# outside these scripts): the tests would then start servers of their own.
set -euo pipefail
. "$(dirname "$0")/wine-env.sh" "$2"
case "$1" in
  start)
    wine_prefix_ready
    if wine_server_pid >/dev/null && ! wine_server_persistent; then
      # An ordinary server ends a moment after its last program.
      timeout 30 wineserver -w </dev/null >/dev/null 2>&1 || true
      wine_server_gone || true
    fi
    wine_server_ready
    if ! wine_server_persistent; then
      pid="$(wine_server_pid || true)"
      echo "wine-server.sh: the Wine server of $WINEPREFIX is not a persistent one" \
           "(${pid:+an ordinary server, pid $pid, still runs}${pid:-none runs})" >&2
      exit 1
    fi
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wine_server_gone || echo "wine-server.sh: the Wine server of $WINEPREFIX has not ended" >&2
    ;;
  *) echo "usage: $0 start|stop PREFIX" >&2; exit 2 ;;
esac
