#!/usr/bin/env bash
# Builds the release into build-package/ (or $PACKAGE_BUILD_DIR):
#   QuixUserData-V-win32.zip              the install tree (CPack): README.txt,
#                                         CHANGELOG.md, the DLL, quixud, headers,
#                                         import library, CMake package; the
#                                         shipped binaries stripped
#   QuixUserData-V-win32-debug.zip        their separate debug information
#   QuixUserData-V-win32-development.zip  the stand-ins of Lodestore.dll and
#                                         Corekit.dll, to unpack beside the release
# Then checks them: addr2line, given the debug file, turns the address of an
# export of the stripped DLL into its function and source line; quixud
# doctor from the release zip alone names the missing agent components and
# fails; with the development zip beside it and a host running, doctor
# passes; examples/consumer builds against the release zip and runs.
#
# Only the shipped targets are built (in parallel); one line per step with
# its time; the full log is kept in the build folder. Nothing is installed
# on the machine: a missing tool is named, with scripts/setup.sh to get it.
#
# The zips carry the build's version (cmake/QudVersion.cmake): VERSION for
# the commit that the tag vVERSION names, VERSION-dev+SHORTID otherwise.
#   scripts/package.sh --tag vVERSION
# builds the release: a fresh clone of that tag (beside the build folder)
# runs this same script as the tag holds it. A tag that does not name the
# project's version at its commit is refused.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PACKAGE_BUILD_DIR:-$root/build-package}"
if [ "${1:-}" = "--tag" ]; then
  tag="${2:?package: --tag needs a tag, such as v1.1.0}"
  git -C "$root" rev-parse -q --verify "refs/tags/$tag" >/dev/null ||
    { echo "package: no tag $tag in $root" >&2; exit 2; }
  version="$(git -C "$root" show "$tag:CMakeLists.txt" | sed -n 's/^project(QuixUserData VERSION \([0-9.]*\).*/\1/p')"
  [ "$tag" = "v$version" ] ||
    { echo "package: tag $tag does not name the project's version at its commit ($version): tag it v$version" >&2; exit 2; }
  source="$build-$tag-source"
  rm -rf "$source"
  git clone --quiet --no-local --branch "$tag" "$root" "$source"
  echo "package: building the release $tag from $source"
  PACKAGE_BUILD_DIR="$build" exec bash "$source/scripts/package.sh"
fi
[ $# -eq 0 ] || { echo "usage: scripts/package.sh [--tag vVERSION]" >&2; exit 2; }
jobs="${JOBS:-$(nproc)}"
mkdir -p "$build"
log="$build/package.log"
: >"$log"
started=$SECONDS
fail() { echo "package: FAILED: $*" >&2; echo "--- last lines of $log" >&2; tail -n 40 "$log" >&2; exit 1; }
# step TEXT COMMAND...: runs the command with its output in the log, then
# prints the step with its time.
step() {
  local text="$1" t=$SECONDS
  shift
  echo "--- $text" >>"$log"
  "$@" >>"$log" 2>&1 || fail "$text"
  echo "package: $text ($((SECONDS - t)) s)"
}

missing="$(bash "$root/scripts/setup.sh" --check 2>&1)" || {
  echo "package: $missing" >&2
  echo "package: run scripts/setup.sh first (it installs them with apt-get; with sudo when not root)" >&2
  exit 1
}

# The install step of CPack builds only what is already built: the shipped
# targets are built first, without the ~30 test programs.
step "configuring $build (log: $log)" \
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
step "building QuixUserData.dll, quixud and the stand-ins (-j $jobs)" \
  cmake --build "$build" -j "$jobs" --target QuixUserData quixud quixud_commands Corekit Lodestore
grep -q "CMake Warning" "$log" && fail "CMake warned (see $log)"

rm -rf "$build/debuginfo" "$build"/QuixUserData-*.zip
step "packing the install tree with CPack" bash -c "cd '$build' && cpack -C RelWithDebInfo"
grep -q "CMake Warning" "$log" && fail "CPack warned (see $log)"
release="$(ls "$build"/QuixUserData-*-win32.zip)"
name="$(basename "$release" .zip)"
debugzip="$build/$name-debug.zip"
devzip="$build/$name-development.zip"
step "zipping the debug information" bash -c "cd '$build/debuginfo' && cmake -E tar cf '$debugzip' --format=zip -- *.debug"
devstage="$build/development"
pack_development() {
  rm -rf "$devstage" && mkdir -p "$devstage"
  cmake --install "$build" --prefix "$devstage/$name" --component development
  for dll in "$devstage/$name"/bin/*.dll; do i686-w64-mingw32-objcopy --strip-debug "$dll"; done
  (cd "$devstage" && cmake -E tar cf "$devzip" --format=zip -- "$name")
}
step "zipping the development stand-ins" pack_development

check="$build/check"
check_debug_info() {
  rm -rf "$check" && mkdir -p "$check/debug"
  (cd "$check" && cmake -E tar xf "$release") && (cd "$check/debug" && cmake -E tar xf "$debugzip")
  local dll="$check/$name/bin/QuixUserData.dll" debug="$check/debug/QuixUserData.dll.debug"
  [ -f "$dll" ] && [ -f "$debug" ] || { echo "the zips do not hold bin/QuixUserData.dll and QuixUserData.dll.debug"; return 1; }
  for f in README.txt CHANGELOG.md bin/quixud.exe bin/quixud-tool.dll; do
    [ -f "$check/$name/$f" ] || { echo "the release zip holds no $f"; return 1; }
  done
  for f in bin/Lodestore.dll bin/Corekit.dll; do
    [ ! -e "$check/$name/$f" ] || { echo "the release zip holds the stand-in $f"; return 1; }
  done
  local sections
  sections="$(i686-w64-mingw32-objdump -h "$dll")"
  ! grep -q '\.debug_info' <<<"$sections" || { echo "the released DLL still holds debug information"; return 1; }
  grep -q '\.gnu_debuglink' <<<"$sections" || { echo "the released DLL does not name its debug file"; return 1; }
  # The address of one export, from the stripped DLL's own export table.
  local export_name=UdCreateUDataInstance headers base index rva address resolved function_name source_line
  headers="$(i686-w64-mingw32-objdump -p "$dll")"
  base="$(awk '$1 == "ImageBase" {print $2}' <<<"$headers")"
  index="$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" |
           awk -v n="$export_name" '$NF == n {gsub(/[][]/, "", $0); print $1; exit}')"
  rva="$(sed -n '/Export Address Table -- Ordinal Base/,/^$/p' <<<"$headers" |
         awk -v i="$index" '{line=$0; gsub(/[][]/, " ", line); split(line, f, " ")} f[1] == i {print f[4]; exit}')"
  [ -n "$base" ] && [ -n "$rva" ] || { echo "no export $export_name in the released DLL"; return 1; }
  address="$(printf '0x%x' $((0x$base + 0x$rva)))"
  resolved="$(i686-w64-mingw32-addr2line -f -C -e "$debug" "$address")"
  function_name="$(sed -n 1p <<<"$resolved")"
  source_line="$(sed -n 2p <<<"$resolved")"
  echo "addr2line -e QuixUserData.dll.debug $address: $function_name at $source_line"
  [ "$function_name" = "$export_name" ] || { echo "addr2line gave '$function_name' for $export_name at $address"; return 1; }
  [[ "$source_line" =~ \.cpp:[1-9][0-9]*$ ]] || { echo "addr2line gave no source line: '$source_line'"; return 1; }
}
step "checking the zips' files and the stripped DLL against its debug file" check_debug_info

step "starting the Wine server of $build/wineprefix" bash "$root/scripts/wine-server.sh" start "$build/wineprefix"
trap 'bash "$root/scripts/wine-server.sh" stop "$build/wineprefix"' EXIT
run() { bash "$root/scripts/wine-run.sh" "$build/wineprefix" "$@"; }

# From the release zip alone: the tool names what is missing, exit 1.
check_alone() {
  local status=0 out
  out="$(run "$check/$name/bin/quixud.exe" doctor 2>&1 | tr -d '\r')" || status=$?
  echo "$out"
  [ "$status" = 1 ] || { echo "doctor exited $status, not 1"; return 1; }
  grep -q "^fail  store library Lodestore.dll: not found" <<<"$out" &&
    grep -q "^fail  base library Corekit.dll: not found" <<<"$out" ||
    { echo "doctor did not name both missing components"; return 1; }
}
step "quixud doctor from the release zip alone names Lodestore.dll and Corekit.dll (exit 1)" check_alone

# The tool of the zip alone (no agent components) tells its version, which is
# the one in the zip's name.
check_version() {
  local out
  out="$(run "$check/$name/bin/quixud.exe" --version 2>&1 | tr -d '\r')" || { echo "$out"; return 1; }
  echo "$out"
  local expected
  expected="quixud $(sed 's/^QuixUserData-//; s/-win32$//' <<<"$name")"
  [ "$(sed -n 1p <<<"$out")" = "$expected" ] || { echo "quixud --version does not say '$expected'"; return 1; }
}
step "quixud --version from the release zip alone gives the zip's version" check_version

# With the development zip unpacked beside it and a host holding the areas.
check_with_standins() {
  (cd "$check" && cmake -E tar xf "$devzip")
  local status=0 out host_out="$check/host.txt" host_in="$check/host.in"
  # The host ends at the end of its input: this script holds the pipe open.
  rm -f "$host_in" && mkfifo "$host_in"
  run "$check/$name/bin/quixud.exe" host --identity 00112233445566778899AABBCCDDEEFF --seconds 60 \
      <"$host_in" >"$host_out" 2>&1 &
  local host=$!
  exec 8>"$host_in"
  for _ in $(seq 150); do grep -q "holding until" "$host_out" && break; sleep 0.2; done
  out="$(run "$check/$name/bin/quixud.exe" doctor 2>&1 | tr -d '\r')" || status=$?
  exec 8>&-
  wait "$host" || true
  cat "$host_out"
  echo "$out"
  [ "$status" = 0 ] || { echo "doctor exited $status, not 0"; return 1; }
}
step "quixud doctor with the development zip beside it and a host passes" check_with_standins

step "building and running examples/consumer against the release zip" \
  bash "$root/scripts/check-consumer.sh" "$build" "$build/consumer-check" "$release"

echo "package: release: $release ($(stat -c %s "$release") bytes)"
echo "package: debug information: $debugzip ($(stat -c %s "$debugzip") bytes)"
echo "package: development stand-ins: $devzip ($(stat -c %s "$devzip") bytes)"
echo "package: done in $((SECONDS - started)) s"
