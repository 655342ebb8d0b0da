#!/usr/bin/env bash
# with-wine.sh COMMAND...: runs COMMAND with a private Wine prefix and an Xvfb display of its
# own, both made for this run and removed at its end, and exits with COMMAND's exit code.
# One wineserver and Wine's desktop are kept up for the whole run and ended at its end, also
# when the run is killed.
# The prefix is booted once and kept unused as KVX_WINE_TEMPLATE; called again inside the run
# (by a test that needs a wineserver and a display of its own), with-wine.sh copies that one,
# which takes far less time than a boot.
# KVX_WINE_ARCH=win32 makes a 32-bit prefix run by the 32-bit loader (the emulated i686
# machine of scripts/vm-test.sh); otherwise the prefix is a 64-bit one run by wine64.
set -u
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

# A free display: the lowest number with no lock file, claimed by Xvfb itself. Runs start side
# by side, so the display is ours only when the lock names our Xvfb.
ours() { [ -e /tmp/.X11-unix/X$n ] && [ "$(tr -d ' \n' </tmp/.X$n-lock 2>/dev/null)" = "$xvfb_pid" ]; }
xvfb_pid=
for n in $(seq 90 190); do
  [ -e /tmp/.X$n-lock ] && continue
  Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    kill -0 $xvfb_pid 2>/dev/null || break
    ours && break
    sleep 0.1
  done
  if kill -0 $xvfb_pid 2>/dev/null && ours; then
    export DISPLAY=:$n
    break
  fi
  kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null
  xvfb_pid=
done
[ -n "$xvfb_pid" ] || { echo "with-wine: no free display for Xvfb" >&2; rm -rf "$run_dir"; exit 1; }

cleanup() {
  WINEPREFIX=$run_dir/prefix /usr/lib/wine/wineserver -k >/dev/null 2>&1
  WINEPREFIX=$run_dir/prefix /usr/lib/wine/wineserver -w >/dev/null 2>&1
  kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null
  rm -rf "$run_dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# CTest's time-out kills the run's process tree, and no trap runs then; the wineserver is not in
# that tree. A watcher outside it does the same cleaning once this shell is gone.
setsid -f bash -c '
  while kill -0 "$1" 2>/dev/null; do sleep 1; done
  [ -d "$2" ] || exit 0
  WINEPREFIX=$2/prefix /usr/lib/wine/wineserver -k
  [ "$(tr -d " \n" <"/tmp/.X$4-lock" 2>/dev/null)" = "$3" ] && kill "$3"
  rm -rf "$2"' with-wine-watch $$ "$run_dir" "$xvfb_pid" "${DISPLAY#:}" </dev/null >/dev/null 2>&1

# The template is booted with a server of its own, which saves the registry as it ends.
if [ -z "${KVX_WINE_TEMPLATE:-}" ] || [ ! -d "$KVX_WINE_TEMPLATE" ]; then
  export KVX_WINE_TEMPLATE=$run_dir/template
  WINEPREFIX=$KVX_WINE_TEMPLATE "$WINELOADER" wineboot -i >/dev/null 2>&1
  WINEPREFIX=$KVX_WINE_TEMPLATE /usr/lib/wine/wineserver -w >/dev/null 2>&1
fi
# The copy's system folder is hard links (most of the prefix's size), as Wine only reads it.
mkdir "$WINEPREFIX"
tar -C "$KVX_WINE_TEMPLATE" --exclude=./drive_c/windows/system32 -cf - . | tar -C "$WINEPREFIX" -xf -
cp -al "$KVX_WINE_TEMPLATE/drive_c/windows/system32" "$WINEPREFIX/drive_c/windows/"

# The server first, persistent, as a server already up ignores -p. Wine's desktop process ends
# about a second after the last program of the prefix, and the next program's first window then
# waits about 10 s for a new one: a program that waits on a pipe no one writes keeps it up. The
# hidden window of a rundll32 call starts the desktop before the command does.
/usr/lib/wine/wineserver -p >/dev/null 2>&1
mkfifo "$run_dir/keep"
"$WINELOADER" cmd.exe /c pause 0<>"$run_dir/keep" >/dev/null 2>&1 &
# The service manager and the desktop must be up before COMMAND starts: a program that starts
# them passes its own standard error on to them, and they keep it open for the whole run (CTest
# then waits for the end of a finished test's output until its time limit). On a busy machine
# Wine's own start can give up before they are up, so the desktop call is made again until they
# are, with a guard against a hang.
running() {
  local pid
  for pid in $(pgrep -f "$1"); do
    grep -qzx "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" 2>/dev/null && return 0
  done
  return 1
}
for _ in $(seq 20); do
  "$WINELOADER" rundll32.exe user32.dll,GetDesktopWindow >/dev/null 2>&1
  running 'system32.services\.exe' && running 'explorer\.exe /desktop' && break
  sleep 1
done
"$@"
