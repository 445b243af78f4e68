# Sourced by test.sh and demo.sh once the build and the Wine server are up:
# stops with a plain message when a host (a `quixud host`, a demo, or any
# owner) already holds the fixed area names in this Wine prefix, since the
# tests and the demo need them free.
# $1: the calling script's name, $2: the build folder.
host_check() {
  local name="$1" build="$2" prefix="$2/wineprefix" held=""
  local run=(bash "$(dirname "${BASH_SOURCE[0]}")/wine-run.sh" "$prefix" "$build/bin/quixud.exe")
  local area identity
  area="$("${run[@]}" area 2>&1 </dev/null || true)"
  identity="$("${run[@]}" identity 2>&1 </dev/null || true)"
  if ! grep -q "no policy area exists" <<<"$area"; then
    held="the policy area Global\\{CC5D8E37-BACC-4503-926B-1513A6798D6E}"
  fi
  if ! grep -q "ACL_E_OPEN_FAILED" <<<"$identity"; then
    held="${held:+$held and }the identity area Global\\{51E727AC-9252-4d29-9AFD-5665793C40F0}"
  fi
  if [ -n "$held" ]; then
    cat >&2 <<MSG
$name: a host already holds $held
$name: in this build's Wine prefix ($prefix), so the tests and the demo that need the fixed names
$name: would fail. Stop that host first (Ctrl-C where it runs, or end it: scripts/wine-server.sh stop
$name: $prefix ends every program of the prefix), then run $name again.
MSG
    return 1
  fi
}
