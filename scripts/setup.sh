#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine.
# Idempotent: a second run finds everything present and does nothing.
# With --check it installs nothing: it names what is missing and exits 1.
set -euo pipefail
check_only=0
if [ "${1:-}" = "--check" ]; then check_only=1; fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

need=()
dpkg --print-foreign-architectures | grep -qx i386 || {
  if [ "$check_only" = 1 ]; then echo "setup: the i386 architecture is not enabled"; exit 1; fi
  echo "setup: adding the i386 architecture"
  $SUDO dpkg --add-architecture i386
  need_update=1
}

# package name, then a file whose presence shows that it is installed
check() { [ -e "$2" ] || need+=("$1"); }
check cmake                      /usr/bin/cmake
check g++-mingw-w64-i686-posix   /usr/bin/i686-w64-mingw32-g++-posix
check wine                       /usr/bin/wine
check wine32:i386                /usr/lib/wine/wineserver32
check googletest                 /usr/src/googletest/CMakeLists.txt
# the tests parse quixud's --json output with nlohmann/json (header-only)
check nlohmann-json3-dev         /usr/include/nlohmann/json.hpp
# the platform's CNG cipher under Wine is backed by GnuTLS
check libgnutls30:i386           /usr/lib/i386-linux-gnu/libgnutls.so.30
# locale sources and charmaps: the log test builds a GBK locale with localedef
check locales                    /usr/share/i18n/charmaps/GBK.gz

if [ "$check_only" = 1 ]; then
  if [ ${#need[@]} -gt 0 ]; then echo "setup: missing ${need[*]}"; exit 1; fi
  exit 0
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
elif [ "${need_update:-0}" = 1 ]; then
  $SUDO apt-get update -qq
fi
