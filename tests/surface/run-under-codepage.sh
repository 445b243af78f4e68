#!/bin/sh
# Runs a Windows program under a Unix locale built into a private folder, so
# that Wine gives the process that locale's ANSI code page.
# Usage: run-under-codepage.sh LOCALE-DIR SOURCE CHARMAP NAME COMMAND [ARGS...]
#   e.g. ... build/locales zh_CN GBK zh_CN.GBK wine-run.sh PREFIX prog.exe
set -eu
dir=$1 source=$2 charmap=$3 name=$4
shift 4
command -v localedef >/dev/null || { echo "localedef not found (package libc-bin)" >&2; exit 1; }
mkdir -p "$dir"
if [ ! -f "$dir/$name/LC_CTYPE" ]; then
  # Needs the locale sources and charmaps of Debian's locales package.
  localedef -i "$source" -f "$charmap" "$dir/$name" || [ -f "$dir/$name/LC_CTYPE" ]
fi
LOCPATH=$dir LANG=$name LC_ALL=$name exec "$@"
