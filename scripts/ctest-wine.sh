#!/usr/bin/env bash
# Runs ctest on a build tree whose tests run under the build's Wine prefix,
# once, and fails the run when the prefix's Wine server ended under it. The
# tests' server is never expected to end: nothing here ends programs or runs
# tests again, so a new cause is seen at once. How a server that
# wine-server.sh started ended (stopped by it, or its exit status or signal,
# what it wrote, its core-file limit and where a core went) is printed from
# its record.
# Usage: ctest-wine.sh BUILD [CTEST-ARGS...]
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
shift
. "$root/scripts/wine-env.sh" "$build/wineprefix"

before="$(wine_server_pid || true)"
ends_before="$(cat "$WINE_SERVER_ENDS" 2>/dev/null | wc -l)"
ctest --test-dir "$build" "$@"
status=$?
ended="$(tail -n +"$((ends_before + 1))" "$WINE_SERVER_ENDS" 2>/dev/null)"
if [ -n "$ended" ]; then
  echo "ctest-wine.sh: the Wine server of $WINEPREFIX ended during the run:" >&2
  echo "$ended" | sed 's/^/  /' >&2
  status=1
elif [ -n "$before" ] && [ "$(wine_server_pid || true)" != "$before" ]; then
  echo "ctest-wine.sh: the Wine server of $WINEPREFIX (pid $before, not started by wine-server.sh," \
       "so how it ended is not known) ended during the run" >&2
  status=1
fi
exit "$status"
