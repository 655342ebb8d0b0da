#!/usr/bin/env bash
# with-wine.sh COMMAND...: runs COMMAND with a private Wine prefix and an Xvfb display of its
# own, both made for this run and removed at its end, and exits with COMMAND's exit code.
# One wineserver and Wine's desktop are kept up for the whole run and ended at its end.
# KVX_WINE_ARCH=win32 makes a 32-bit prefix run by the 32-bit loader (the emulated i686
# machine of scripts/vm-test.sh); otherwise the prefix is a 64-bit one run by wine64.
set -u
here=$(cd "$(dirname "$0")" && pwd)
run_dir=$(mktemp -d /tmp/kvx-wine.XXXXXX)
export WINEPREFIX=$run_dir/prefix
if [ "${KVX_WINE_ARCH:-win64}" = win32 ]; then
  export WINEARCH=win32 WINELOADER=/usr/lib/wine/wine
else
  export WINELOADER=/usr/lib/wine/wine64
fi
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=}
export KVX_RUN_DIR=$run_dir

# A free display: the lowest number with no lock file, claimed by Xvfb itself.
xvfb_pid=
for n in $(seq 90 190); do
  [ -e /tmp/.X$n-lock ] && continue
  Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    [ -e /tmp/.X11-unix/X$n ] && break
    kill -0 $xvfb_pid 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 $xvfb_pid 2>/dev/null && [ -e /tmp/.X11-unix/X$n ]; then
    export DISPLAY=:$n
    break
  fi
  xvfb_pid=
done
[ -n "$xvfb_pid" ] || { echo "with-wine: no free display for Xvfb" >&2; exit 1; }

cleanup() {
  WINEPREFIX=$run_dir/prefix /usr/lib/wine/wineserver -k >/dev/null 2>&1
  WINEPREFIX=$run_dir/prefix /usr/lib/wine/wineserver -w >/dev/null 2>&1
  kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null
  rm -rf "$run_dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The server first, persistent, as a server already up ignores -p; then the prefix (the first
# start takes a while). Wine's desktop process ends about a second after the last program of
# the prefix, and the next program's first window then waits about 10 s for a new one: a
# program that waits on a pipe no one writes keeps it up. The hidden window of a rundll32 call
# starts the desktop before the command does.
/usr/lib/wine/wineserver -p >/dev/null 2>&1
"$WINELOADER" wineboot -i >/dev/null 2>&1
mkfifo "$run_dir/keep"
"$WINELOADER" cmd.exe /c pause 0<>"$run_dir/keep" >/dev/null 2>&1 &
"$WINELOADER" rundll32.exe user32.dll,GetDesktopWindow >/dev/null 2>&1
"$@"
