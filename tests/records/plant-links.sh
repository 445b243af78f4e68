#!/usr/bin/env bash
# Plants real Unix links at the record folder's names, for records_links:
# Wine's CreateSymbolicLinkW creates nothing, and a program under Wine cannot
# start /bin/ln, so the links are made here, before the test program runs.
#
# Usage: plant-links.sh OUT LIST_NAME
# Makes OUT/<name>-<kind>/records (the record folder of one case) and
# OUT/<name>-<kind>/elsewhere/target (a file outside it, holding "planted"),
# for each name (lock: records.lock, list: LIST_NAME, new: LIST_NAME.new) and
# each kind: a symbolic link to a read-only, a writable or a missing target,
# or a hard link to a read-only or a writable one.
set -euo pipefail
out="$1"
list="$2"
rm -rf "$out"
for at in lock list new; do
  case "$at" in
    lock) file=records.lock ;;
    list) file="$list" ;;
    new) file="$list.new" ;;
  esac
  for kind in symlink_read_only symlink_writable symlink_missing hardlink_read_only \
              hardlink_writable; do
    dir="$out/$at-$kind"
    mkdir -p "$dir/records" "$dir/elsewhere"
    target="$dir/elsewhere/target"
    printf 'planted' > "$target"
    case "$kind" in *read_only) chmod a-w "$target" ;; esac
    case "$kind" in
      symlink_missing) rm -f "$target"; ln -s "$target" "$dir/records/$file" ;;
      symlink_*) ln -s "$target" "$dir/records/$file" ;;
      hardlink_*) ln "$target" "$dir/records/$file" ;;
    esac
  done
done
