#!/usr/bin/env bash
# Runs ctest on a build tree whose tests run under the build's Wine prefix,
# and watches the prefix's Wine server while they run.
# Usage: ctest-wine.sh BUILD [CTEST-ARGS...]
#
# On a new prefix the prefix's first persistent server has been seen to end
# about a second after the tests start, in some runs only; the cause is not
# known (it never happened under strace or gdb). The programs connected to
# it then wait for ever on a reply, each until its 300 s time-out, while the
# tests started afterwards get a new server and pass. So this script ends
# those programs as soon as their server is gone (their tests fail at once)
# and says so; once ctest has ended it ends whatever of the prefix is left,
# starts a clean persistent server and runs the tests that failed once more.
# A test that fails for any other reason fails the same way the second time;
# a server that ends again fails the run.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
shift
prefix="$build/wineprefix"
. "$root/scripts/wine-env.sh" "$prefix"

# The start time (clock ticks since boot) of a process, empty when it is gone.
start_of() { awk '{print $22}' "/proc/$1/stat" 2>/dev/null; }
# The clock ticks since boot, in the unit of start_of.
now_ticks() { awk '{print int($1 * 100) + 1}' /proc/uptime; }

# Ends every Wine process of the prefix that started before `since` (ticks):
# they were connected to the server that ended.
end_stranded() {
  local since=$1 p started exe
  for p in $(pgrep -u "$(id -u)"); do
    { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    exe="$(readlink "/proc/$p/exe" 2>/dev/null || true)"
    case "$exe" in */wine|*/wine-preloader) ;; *) continue ;; esac
    started="$(start_of "$p")"
    [ -n "$started" ] && [ "$started" -lt "$since" ] || continue
    echo "ctest-wine.sh: ending $(cat "/proc/$p/comm" 2>/dev/null) (pid $p): its Wine server has ended" >&2
    kill -KILL "$p" 2>/dev/null || true
  done
}

run_watched() {
  local log=$1
  shift
  ctest --test-dir "$build" "$@" &
  local ctest_pid=$! server now
  server="$(wine_server_pid || true)"
  while kill -0 "$ctest_pid" 2>/dev/null; do
    now="$(wine_server_pid || true)"
    if [ -n "$server" ] && [ "$now" != "$server" ]; then
      # The server that the running tests talk to has ended: whatever of
      # theirs started before the next one came up waits for ever.
      echo "ctest-wine.sh: the Wine server of $WINEPREFIX (pid $server) ended during the run" >&2
      echo ended >>"$log"
      sleep 1
      local next
      next="$(wine_server_pid || true)"
      end_stranded "$( [ -n "$next" ] && start_of "$next" || now_ticks)"
      server="$next"
    elif [ -z "$server" ]; then
      server="$now"  # the first test started the server
    fi
    sleep 0.5
  done
  wait "$ctest_pid"
}

events="$(mktemp)"
trap 'rm -f "$events"' EXIT
run_watched "$events" "$@"
status=$?
if [ "$status" -ne 0 ] && [ -s "$events" ]; then
  echo "ctest-wine.sh: the Wine server ended under running tests; running the tests that failed once more" >&2
  : >"$events"
  # Nothing runs now: whatever of the prefix is left (programs that waited on
  # the server that ended, a server a program started with its own pipes)
  # goes, and a clean persistent server serves the second run.
  end_stranded "$(now_ticks)"
  bash "$root/scripts/wine-server.sh" stop "$prefix"
  for p in $(pgrep -x 'wineserver(32|64)?'); do
    { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && kill -KILL "$p"
  done
  bash "$root/scripts/wine-server.sh" start "$prefix" || exit 1
  run_watched "$events" --rerun-failed "$@"
  status=$?
  if [ -s "$events" ]; then
    echo "ctest-wine.sh: the Wine server ended again during the second run" >&2
    status=1
  fi
fi
exit "$status"
