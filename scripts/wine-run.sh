#!/usr/bin/env bash
# Runs a Windows program under the project's Wine prefix, starting the
# prefix's persistent server first if none runs (so that ctest run directly
# never lets a test start the server with its own standard streams).
# Usage: wine-run.sh PREFIX PROGRAM.exe [ARGS...]
set -euo pipefail
. "$(dirname "$0")/wine-env.sh" "$1"
shift
wine_prefix_ready
wine_server_ready
exec wine "$@"
