# Sourced by the Wine scripts: the project's own prefix, quiet, no installers.
# $1: the prefix folder (inside the build tree).
export WINEPREFIX="$(realpath -m "$1")"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# What wine-server.sh records beside the prefix: the server it started
# ("<server pid> <keeper pid>") and one line for each of its servers that
# ended ("stopped" when wine-server.sh stop ended it, "ended" otherwise).
WINE_SERVER_RECORD="$WINEPREFIX.server"
WINE_SERVER_ENDS="$WINEPREFIX.server-ends"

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

# The prefix's server socket folder. Debian's Wine names a folder of the
# temporary folder (wine-XXXXXX) in $WINEPREFIX/wineserver; the server's
# folder in it is named after the prefix's device and inode.
wine_server_dir() {
  local name dev ino
  name="$(cat "$WINEPREFIX/wineserver" 2>/dev/null)" && [ -n "$name" ] || return 1
  case "$name" in /*) ;; *) name="${TMPDIR:-/tmp}/$name" ;; esac
  read -r dev ino < <(stat -c '%d %i' "$WINEPREFIX" 2>/dev/null) || return 1
  printf '%s/server-%x-%x\n' "$name" "$dev" "$ino"
}

# The process id of the prefix's live wineserver; fails when none runs. A
# server holds a lock on the file "lock" of its socket folder for its whole
# life, and that lock is what keeps a second server of the prefix from
# starting: its holder is the server (its working folder is not: while it
# saves the registry the server works in the prefix).
wine_server_pid() {
  local dir dev ino pid
  dir="$(wine_server_dir)" || return 1
  read -r dev ino < <(stat -c '%d %i' "$dir/lock" 2>/dev/null) || return 1
  # /proc/locks names a file as major:minor:inode, the numbers in hex.
  pid="$(awk -v file="$(printf '%02x:%02x:%s' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) "$ino")" \
             '$2 == "POSIX" && $6 == file { print $5; exit }' /proc/locks)"
  [ -n "$pid" ] || return 1
  case "$(cat "/proc/$pid/comm" 2>/dev/null)" in wineserver*) echo "$pid" ;; *) return 1 ;; esac
}

# Waits (at most 60 s) until the prefix has no live server and the keeper
# of the last one wine-server.sh started has written how it ended.
# `wineserver -w` and `wineserver -k` return once the server has closed its
# socket, possibly before it has released its lock.
wine_server_gone() {
  local i server keeper
  read -r server keeper 2>/dev/null <"$WINE_SERVER_RECORD" || keeper=""
  for i in $(seq 600); do
    if ! wine_server_pid >/dev/null && { [ -z "$keeper" ] || ! kill -0 "$keeper" 2>/dev/null; }; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# The Wine processes of the prefix (Windows programs run as the wine loader,
# and servers), not the shells and tools that have it in their environment.
wine_prefix_processes() {
  local p
  for p in $(pgrep -u "$(id -u)"); do
    { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    case "$(readlink "/proc/$p/exe" 2>/dev/null || true)" in
      */wine|*/wine-preloader|*/wineserver|*/wineserver32|*/wineserver64) echo "$p" ;;
    esac
  done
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
# wait on them until the server ends. So a persistent server is started here
# by its keeper (wine-server.sh keep, in a session of its own, with no
# streams), which waits on it and records how it ended; once the server
# holds its lock, a trivial program brings up the service processes, also
# with no streams. Only a prefix with no live server gets one: the lock is
# Wine's own test of a live server. The server stays until
# scripts/wine-server.sh stop ends it.
wine_server_ready() {
  wine_server_pid >/dev/null && return 0
  (
    flock 9
    if ! wine_server_pid >/dev/null; then
      rm -f "$WINE_SERVER_RECORD"
      setsid -f bash "$(dirname "${BASH_SOURCE[0]}")/wine-server.sh" keep "$WINEPREFIX" \
        </dev/null >/dev/null 2>&1 9>&-
      local i
      for i in $(seq 300); do
        [ -s "$WINE_SERVER_RECORD" ] && wine_server_pid >/dev/null && break
        sleep 0.1
      done
      wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
  ) 9>"$WINEPREFIX.lock"
}
