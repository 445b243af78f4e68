# Sourced by the Wine scripts: the project's own prefix, quiet, no installers.
# $1: the prefix folder (inside the build tree).
export WINEPREFIX="$(realpath -m "$1")"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# Creates the prefix once; concurrent callers wait for the first. Nothing
# started under the lock may keep its descriptor (9): a server that did would
# hold the lock for its whole life.
wine_prefix_ready() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.ready" ]; then
      wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
      wineserver -w </dev/null >/dev/null 2>&1 9>&- || true
      wine_server_gone
      touch "$WINEPREFIX/.ready"
    fi
  ) 9>"$WINEPREFIX.lock"
}

# The process id of the prefix's wineserver; fails when none runs. A server
# works in a folder named after the prefix's device and inode
# ("server-<dev>-<inode>" in hex), whatever folder holds that one.
wine_server_pid() {
  local dev ino p
  read -r dev ino < <(stat -c '%d %i' "$WINEPREFIX" 2>/dev/null) || return 1
  local folder
  folder="$(printf 'server-%x-%x' "$dev" "$ino")"
  for p in $(pgrep -x 'wineserver(32|64)?'); do
    case "$(readlink "/proc/$p/cwd" 2>/dev/null)" in
      */"$folder") echo "$p"; return 0 ;;
    esac
  done
  return 1
}

# Waits (at most 60 s) until no wineserver process of the prefix is left.
# `wineserver -w` and `wineserver -k` return once the server has closed its
# socket, possibly before it has ended; the next server works in the same
# folder, so it is started only once the last one is gone.
wine_server_gone() {
  local i
  for i in $(seq 600); do
    wine_server_pid >/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# Whether the prefix's wineserver is a persistent one: its last persistence
# option is a bare -p (Debian's wrapper puts -p0 before the caller's own).
wine_server_persistent() {
  local pid arg last=""
  pid="$(wine_server_pid)" || return 1
  while IFS= read -r -d '' arg; do
    case "$arg" in -p*|--persistent*) last="$arg" ;; esac
  done <"/proc/$pid/cmdline"
  [ "$last" = "-p" ] || [ "$last" = "--persistent" ]
}

# Makes sure a server runs before any program of the prefix does. A program
# that finds no server starts one, and Wine's service processes with it,
# and all of them keep that program's standard streams: a test runner would
# wait on them until the server ends. So the server is started here, with no
# streams, in the foreground (it detaches once it listens), and a trivial
# program brings up the service processes, also with no streams. The server
# stays until scripts/wine-server.sh stop ends it.
wine_server_ready() {
  wine_server_pid >/dev/null && return 0
  (
    flock 9
    if ! wine_server_pid >/dev/null; then
      wineserver -p </dev/null >/dev/null 2>&1 9>&- || true
      wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
  ) 9>"$WINEPREFIX.lock"
}
