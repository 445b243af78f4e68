#!/usr/bin/env bash
# Proves that the install tree is usable by a caller that knows nothing of
# this build: installs BUILD (the default component, then the development
# stand-ins beside it) into WORK/install, builds examples/consumer against
# it with the package's own toolchain file, and runs it under Wine on a
# named value and a record list that quixud.exe of the same install tree
# wrote into a private folder.
# With RELEASE_ZIP, the install tree is that release ZIP's content instead
# (the stand-ins still come from BUILD).
# Usage: check-consumer.sh BUILD WORK [RELEASE_ZIP]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "$1")"
work="$(realpath -m "$2")"
rm -rf "$work"
mkdir -p "$work"
log="$work/log.txt"
step() { echo "consumer check: $*"; }
fail() { echo "consumer check: FAILED: $*" >&2; echo "--- $log" >&2; tail -n 40 "$log" >&2; exit 1; }

prefix="$work/install"
if [ -n "${3:-}" ]; then
  step "unpacking $(basename "$3") into $prefix"
  (cd "$work" && cmake -E tar xf "$(realpath "$3")") >>"$log" 2>&1 || fail "unpacking"
  mv "$work/$(basename "$3" .zip)" "$prefix"
else
  step "installing $build into $prefix"
  cmake --install "$build" --prefix "$prefix" >>"$log" 2>&1 || fail "cmake --install"
fi
[ ! -e "$prefix/bin/Lodestore.dll" ] || fail "the default install holds a stand-in"
cmake --install "$build" --prefix "$prefix" --component development >>"$log" 2>&1 || fail "development component"

step "building examples/consumer against the install tree"
cmake -S "$root/examples/consumer" -B "$work/consumer-build" \
      -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/QuixUserData/toolchain-i686-mingw.cmake" \
      -DCMAKE_PREFIX_PATH="$prefix" >>"$log" 2>&1 || fail "configure"
cmake --build "$work/consumer-build" >>"$log" 2>&1 || fail "build"
cp "$work/consumer-build/consumer.exe" "$prefix/bin/"

# The stand-ins' folders, private to this run.
windows() { local p="${1//\//\\}"; echo "Z:$p"; }
mkdir -p "$work/data/store" "$work/data/install/Data" "$work/data/install/Key" "$work/data/records"
export QUIX_STORE_DIR="$(windows "$work/data/store")"
export QUIX_INSTALL_DIR="$(windows "$work/data/install")"
export QUIX_KEY_DIR="$(windows "$work/data/install/Key")"
export QUIX_RECORD_DIR="$(windows "$work/data/records")"
run() { bash "$root/scripts/wine-run.sh" "$build/wineprefix" "$@"; }
keyid=0F1E2D3C4B5A69788796A5B4C3D2E1F0
key=000102030405060708090A0B0C0D0E0F1011121314151617

step "running it under Wine"
run "$prefix/bin/quixud.exe" value set LastLogon 2024/01/05-13:07:09 >>"$log" 2>&1 || fail "quixud value set"
run "$prefix/bin/quixud.exe" records add $keyid --name Printer --value on --qualifier office --key-hex $key \
    >>"$log" 2>&1 || fail "quixud records add"
run "$prefix/bin/quixud.exe" records add $keyid --name Usb --value off --key-hex $key \
    >>"$log" 2>&1 || fail "quixud records add"
out="$(run "$prefix/bin/consumer.exe" LastLogon $keyid 2>>"$log" | tr -d '\r')" || fail "consumer.exe: $out"
echo "$out" >>"$log"
expected="consumer built against QuixUserData $(sed -n 's/^project(QuixUserData VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
GetValue(LastLogon) = 2024/01/05-13:07:09
GetRecords: 2 record(s)
  Printer=on (office)
  Usb=off ()"
[ "$out" = "$expected" ] || fail "unexpected output:
$out
expected:
$expected"
step "ok: the installed package builds a caller that runs"
