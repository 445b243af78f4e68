#!/usr/bin/env bash
# Builds the byte-format code natively with libFuzzer and sanitizers and runs
# each fuzz target for a while.
# Usage: fuzz.sh [SECONDS_PER_TARGET]   explore, keeping a corpus in the build folder
#        fuzz.sh --runs N               a repeatable smoke run: fixed seed, N inputs each
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
limit="-max_total_time=${1:-20}"
if [ "${1:-}" = "--runs" ]; then limit="-seed=1 -runs=${2:?count}"; fi
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
fi
command -v cmake >/dev/null || bash "$root/scripts/setup.sh"
cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)"
for target in "$build"/fuzz_*; do
  [ -x "$target" ] || continue
  echo "fuzz: $(basename "$target") ($limit)"
  corpus="$build/corpus/$(basename "$target")"
  mkdir -p "$corpus"
  # Inputs long enough to hold what each reader must reach: the policy area
  # past its data start and several records, the identity area's 1024 bytes.
  extra=""
  case "$(basename "$target")" in
    fuzz_policy_area) extra="-max_len=24576" ;;
    fuzz_identity_area) extra="-max_len=1400" ;;
  esac
  # shellcheck disable=SC2086
  "$target" $limit $extra "$corpus" > "$corpus.log" 2>&1 || { tail -n 40 "$corpus.log"; exit 1; }
  tail -n 1 "$corpus.log"
done
