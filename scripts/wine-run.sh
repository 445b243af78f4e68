#!/usr/bin/env bash
# Runs a Windows program under the project's Wine prefix.
# Usage: wine-run.sh PREFIX PROGRAM.exe [ARGS...]
set -euo pipefail
. "$(dirname "$0")/wine-env.sh" "$1"
shift
wine_prefix_ready
exec wine "$@"
