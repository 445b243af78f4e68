#!/usr/bin/env bash
# Builds the release: the install tree of QuixUserData.dll as a ZIP (CPack),
# with QuixUserData.dll and quixud.exe stripped, and a second ZIP of their
# separate debug information. Then checks the pair: addr2line, given the
# debug file, turns the address of an export of the stripped DLL into its
# function and source line, and examples/consumer builds against the
# release ZIP and runs under Wine. Builds with optimisation and debug information
# into build-package/ (or $PACKAGE_BUILD_DIR); the full log is kept there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PACKAGE_BUILD_DIR:-$root/build-package}"
mkdir -p "$build"
log="$build/package.log"
: >"$log"
step() { echo "package: $*"; }
fail() { echo "package: FAILED: $*" >&2; echo "--- last lines of $log" >&2; tail -n 40 "$log" >&2; exit 1; }

bash "$root/scripts/setup.sh"
step "building the shipped binaries (log: $log)"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >>"$log" 2>&1 || fail "configure"
cmake --build "$build" -j "${JOBS:-6}" --target QuixUserData quixud Corekit Lodestore >>"$log" 2>&1 || fail "build"

step "packing the install tree with CPack"
rm -rf "$build/debuginfo" "$build"/QuixUserData-*.zip
(cd "$build" && cpack -C RelWithDebInfo) >>"$log" 2>&1 || fail "cpack"
release="$(ls "$build"/QuixUserData-*-win32.zip)"
name="$(basename "$release" .zip)"
debugzip="$build/$name-debug.zip"
(cd "$build/debuginfo" && cmake -E tar cf "$debugzip" --format=zip -- *.debug) >>"$log" 2>&1 || fail "debug zip"

step "checking the stripped DLL against its debug file"
check="$build/check"
rm -rf "$check" && mkdir -p "$check/debug"
(cd "$check" && cmake -E tar xf "$release") && (cd "$check/debug" && cmake -E tar xf "$debugzip")
dll="$check/$name/bin/QuixUserData.dll"
debug="$check/debug/QuixUserData.dll.debug"
[ -f "$dll" ] && [ -f "$debug" ] || fail "the zips do not hold bin/QuixUserData.dll and QuixUserData.dll.debug"
sections="$(i686-w64-mingw32-objdump -h "$dll")"
! grep -q '\.debug_info' <<<"$sections" || fail "the released DLL still holds debug information"
grep -q '\.gnu_debuglink' <<<"$sections" || fail "the released DLL does not name its debug file"
# The address of one export, from the stripped DLL's own export table.
export_name=UdCreateUDataInstance
headers="$(i686-w64-mingw32-objdump -p "$dll")"
base="$(awk '$1 == "ImageBase" {print $2}' <<<"$headers")"
index="$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" |
         awk -v n="$export_name" '$NF == n {gsub(/[][]/, "", $0); print $1; exit}')"
rva="$(sed -n '/Export Address Table -- Ordinal Base/,/^$/p' <<<"$headers" |
       awk -v i="$index" '{line=$0; gsub(/[][]/, " ", line); split(line, f, " ")} f[1] == i {print f[4]; exit}')"
[ -n "$base" ] && [ -n "$rva" ] || fail "no export $export_name in the released DLL"
address="$(printf '0x%x' $((0x$base + 0x$rva)))"
resolved="$(i686-w64-mingw32-addr2line -f -C -e "$debug" "$address")"
function_name="$(sed -n 1p <<<"$resolved")"
source_line="$(sed -n 2p <<<"$resolved")"
echo "addr2line -e QuixUserData.dll.debug $address: $function_name at $source_line" >>"$log"
[ "$function_name" = "$export_name" ] || fail "addr2line gave '$function_name' for $export_name at $address"
[[ "$source_line" =~ \.cpp:[1-9][0-9]*$ ]] || fail "addr2line gave no source line: '$source_line'"
step "  $export_name at $address in the stripped DLL -> $function_name, $(basename "$source_line")"

step "building and running examples/consumer against the release ZIP"
bash "$root/scripts/wine-server.sh" start "$build/wineprefix"
trap 'bash "$root/scripts/wine-server.sh" stop "$build/wineprefix"' EXIT
bash "$root/scripts/check-consumer.sh" "$build" "$build/consumer-check" "$release" >>"$log" 2>&1 ||
  fail "the consumer of the release ZIP (see $build/consumer-check/log.txt)"

step "release: $release ($(stat -c %s "$release") bytes)"
step "debug information: $debugzip ($(stat -c %s "$debugzip") bytes)"
