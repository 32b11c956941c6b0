#!/usr/bin/env bash
# Runs a Windows program under Wine for the tests, in a Wine prefix of the
# build's own (never the user's ~/.wine), without a display and without
# Wine's debug chatter.
#
#   wine-run.sh [--prefix DIR] PROGRAM.exe [ARGS...]   run a program
#   wine-run.sh [--prefix DIR] --start                 start and warm up wineserver
#   wine-run.sh [--prefix DIR] --stop                  stop wineserver
#
# Without --prefix the prefix is $WINEPREFIX, or ./wine. Starting the server
# once before a batch of runs matters: without it every run pays for a
# server start and its 2.5 s idle wait at the end.
set -euo pipefail

prefix=${WINEPREFIX:-$PWD/wine}
if [[ ${1:-} == --prefix ]]; then
  prefix=$2
  shift 2
fi
mkdir -p "$prefix"
export WINEPREFIX=$(cd "$prefix" && pwd)
export WINEDEBUG=-all
# No window may open: Wine's console and dialogs stay on the terminal.
unset DISPLAY WAYLAND_DISPLAY
wine_bin=${WINE64:-/usr/lib/wine/wine64}
wineserver_bin=${WINESERVER:-/usr/lib/wine/wineserver}

case ${1:-} in
  --start)
    "$wineserver_bin" -p >/dev/null 2>&1
    "$wine_bin" cmd /c exit >/dev/null 2>&1 </dev/null
    ;;
  --stop)
    "$wineserver_bin" -k >/dev/null 2>&1 || true
    ;;
  "")
    echo "usage: $0 [--prefix DIR] PROGRAM.exe [ARGS...] | --start | --stop" >&2
    exit 2
    ;;
  *)
    exec "$wine_bin" "$@"
    ;;
esac
