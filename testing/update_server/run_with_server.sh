#!/usr/bin/env bash
# run_with_server.sh COMMAND...: starts the stand-in update server on a free port with a fresh
# root folder, runs COMMAND with KVX_UPDATE_SERVER_PORT and KVX_UPDATE_WWW (the root as a Linux
# path) in its environment, stops the server and hands back COMMAND's exit code.
set -u
here=$(cd "$(dirname "$0")" && pwd)
www=$(mktemp -d "${KVX_RUN_DIR:-${TMPDIR:-/tmp}}/update-www.XXXXXX")
python3 "$here/server.py" --root "$www" --port-file "$www/.port" >/dev/null 2>"$www/.server.err" &
server=$!
for _ in $(seq 100); do
  [ -s "$www/.port" ] && break
  kill -0 $server 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$www/.port" ]; then
  echo "run_with_server: the update server did not start" >&2
  cat "$www/.server.err" >&2
  kill $server 2>/dev/null
  rm -rf "$www"
  exit 1
fi
export KVX_UPDATE_SERVER_PORT=$(cat "$www/.port")
export KVX_UPDATE_WWW=$www
"$@"
rc=$?
# A program that never started leaves no output: its exit code at least says how it ended
# (a Windows status's low byte, or 128 and a signal's number for Wine's loader).
[ $rc = 0 ] || echo "run_with_server: exit code $rc from $*" >&2
kill $server 2>/dev/null
wait $server 2>/dev/null
rm -rf "$www"
exit $rc
