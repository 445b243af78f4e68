#!/usr/bin/env bash
# The tests' handle counter beside programs starting: one program counts its
# handles without pause (HandleCountHelper.DISABLED_SteadyWhileProgramsStart)
# while QUD_HANDLE_RACE_STARTERS shell loops (default 3) start a trivial
# program of the prefix again and again, for QUD_HANDLE_RACE_SECONDS
# (default 5). Each program that has just started has an empty handle table
# for a few milliseconds; a count that asked the server for the system's
# handle list then made it read past that table and die. Passes when the
# prefix's server is the same process, in the same socket folder, before and
# after, the counter's every count was right, and programs did start.
# Usage: handle-race.sh PROGRAM.exe PREFIX
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
program="$1"
. "$root/scripts/wine-env.sh" "$2"
seconds="${QUD_HANDLE_RACE_SECONDS:-5}"
starters="${QUD_HANDLE_RACE_STARTERS:-3}"
work="$(mktemp -d)"
loops=()
cleanup() {
  local p
  for p in "${loops[@]}" ${counter:+"$counter"}; do
    pkill -KILL -P "$p" 2>/dev/null
    kill -KILL "$p" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "handle-race.sh: $*" >&2; exit 1; }

# The trivial program: this one, running no case. The first run also brings
# up the prefix's persistent server.
trivial=("$program" --gtest_filter=NoSuchCase)
bash "$root/scripts/wine-run.sh" "$WINEPREFIX" "${trivial[@]}" >/dev/null 2>&1 ||
  fail "the trivial program does not run"
server="$(wine_server_pid)" || fail "no Wine server runs for $WINEPREFIX"
socket="$(wine_server_dir)"

QUD_HANDLE_RACE_SECONDS="$seconds" wine "$program" --gtest_also_run_disabled_tests \
  --gtest_filter=HandleCountHelper.DISABLED_SteadyWhileProgramsStart >"$work/counter" 2>&1 </dev/null &
counter=$!
for i in $(seq "$starters"); do
  # Streams of their own: a server one of them started would keep them.
  (
    while kill -0 "$counter" 2>/dev/null; do
      wine "${trivial[@]}" </dev/null >/dev/null 2>&1
      echo >>"$work/starts.$i"
    done
  ) </dev/null >/dev/null 2>&1 &
  loops+=("$!")
done

# The server is looked at while they run: one that died leaves the starters
# (and, it may be, the counter) waiting on it for ever.
server_lost() {
  sleep 1
  cat "$work/counter" >&2
  tail -n 1 "$WINE_SERVER_ENDS" 2>/dev/null | sed 's/^/handle-race.sh: the last server end recorded: /' >&2
  fail "the Wine server of $WINEPREFIX (pid $server) ended while programs started beside the counter"
}
while kill -0 "$counter" 2>/dev/null; do
  [ "$(wine_server_pid || true)" = "$server" ] || server_lost
  sleep 0.2
done
[ "$(wine_server_pid || true)" = "$server" ] || server_lost
[ "$(wine_server_dir)" = "$socket" ] || fail "the server's socket folder changed from $socket"
wait "$counter"
counted=$?
wait "${loops[@]}"
loops=()
cat "$work/counter"
starts="$(cat "$work"/starts.* 2>/dev/null | wc -l)"
echo "handle-race.sh: $starts programs started in ${seconds} s beside the counter (server pid $server)"
[ "$counted" = 0 ] || fail "the counter failed (exit status $counted)"
[ "$starts" -gt 0 ] || fail "no program started beside the counter"
