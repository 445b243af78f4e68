#!/usr/bin/env bash
# Starts or stops the persistent wineserver of a prefix.
# Usage: wine-server.sh start|stop PREFIX
# start fails, saying so, when the prefix's server is not a persistent one
# afterwards (an ordinary server that does not end, started by a program
# outside these scripts): the tests would then start servers of their own.
# keep (used by start) runs the server in the foreground, records it, waits
# for it and records how it ended (see wine-env.sh).
set -euo pipefail
. "$(dirname "$0")/wine-env.sh" "$2"

# How the server that `wait` reported as $2 ended ($1), what it wrote to its
# error stream (Wine's server says there when it crashed) and what became of
# its core: the kernel writes one only under a core-file limit above 0, where
# core_pattern says (a plain name is relative to the server's working folder:
# its socket folder or, while it saves the registry, the prefix).
describe_end() {
  local status=$1 pid=$2 text said limit pattern cores
  if [ "$status" -gt 128 ]; then
    text="killed by signal $((status - 128)) (SIG$(kill -l $((status - 128)) 2>/dev/null || echo '?'))"
  else
    text="exit status $status"
  fi
  said="$(tr '\n' ' ' <"$WINEPREFIX.server-stderr" 2>/dev/null | cut -c1-400)"
  [ -n "$said" ] && text="$text; it wrote: $said"
  [ "$status" = 0 ] && { echo "wineserver pid $pid $text"; return; }
  limit="$(ulimit -c)"
  pattern="$(cat /proc/sys/kernel/core_pattern 2>/dev/null || echo '?')"
  text="$text; core-file limit (ulimit -c) $limit, core_pattern '$pattern'"
  if [ "$limit" = 0 ]; then
    text="$text: no core was written"
  else
    cores="$(find "$(wine_server_dir 2>/dev/null || echo "$WINEPREFIX")" "$WINEPREFIX" -maxdepth 1 \
                  -name 'core*' -newer "$WINE_SERVER_RECORD" 2>/dev/null | sort -u | tr '\n' ' ')"
    if [ -n "$cores" ]; then
      text="$text: core written: $cores"
    else
      text="$text: no core found in the socket folder or the prefix"
    fi
  fi
  echo "wineserver pid $pid $text"
}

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
  keep)
    # No streams but a file for its errors (never a pipe, which a runner
    # would wait on): Wine's server says there when it has crashed.
    wineserver -f -p </dev/null >/dev/null 2>"$WINEPREFIX.server-stderr" &
    server=$!
    echo "$server $$" >"$WINE_SERVER_RECORD"
    status=0
    wait "$server" || status=$?
    how=ended
    [ "$(cat "$WINEPREFIX.server-stopping" 2>/dev/null)" = "$server" ] && how=stopped
    echo "$(date -u +%FT%TZ) $how: $(describe_end "$status" "$server")" >>"$WINE_SERVER_ENDS"
    ;;
  stop)
    read -r server keeper 2>/dev/null <"$WINE_SERVER_RECORD" || server=""
    [ -n "$server" ] && echo "$server" >"$WINEPREFIX.server-stopping"
    live="$(wine_server_pid || true)"
    wineserver -k </dev/null >/dev/null 2>&1 || true
    if ! wine_server_gone; then
      echo "wine-server.sh: the Wine server of $WINEPREFIX has not ended" >&2
      exit 0
    fi
    # The programs of a server that died wait on it for ever, out of reach
    # of `wineserver -k`: they end here, so that stop ends every program of
    # the prefix.
    left="$(wine_prefix_processes)"
    if [ -n "$left" ] && [ -z "$live" ]; then
      echo "wine-server.sh: ending what a Wine server of $WINEPREFIX that died left waiting:" \
           "$(for p in $left; do echo -n "$(cat "/proc/$p/comm" 2>/dev/null) ($p) "; done)" >&2
    fi
    [ -z "$left" ] || kill -KILL $left 2>/dev/null || true
    ;;
  *) echo "usage: $0 start|stop|keep PREFIX" >&2; exit 2 ;;
esac
