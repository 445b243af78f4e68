#!/usr/bin/env bash
# Starts or stops the persistent wineserver of a prefix.
# Usage: wine-server.sh start|stop PREFIX
# Its standard streams go to /dev/null: Wine's service processes inherit
# them, and a test runner would otherwise wait on the pipes.
set -euo pipefail
. "$(dirname "$0")/wine-env.sh" "$2"
case "$1" in
  start)
    wine_prefix_ready
    wineserver -p </dev/null >/dev/null 2>&1 &
    # a trivial program brings up the prefix's service processes once
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
  *) echo "usage: $0 start|stop PREFIX" >&2; exit 2 ;;
esac
