#!/usr/bin/env bash
# run_bench.sh BUILD_DIR: downloads a 16 MiB and a 256 MiB file from the stand-in update server
# with update.exe's downloader and with a plain Winsock loop (both under Wine), and with native
# curl; prints throughput, ratios and peak memory. Run it under scripts/with-wine.sh.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/x86_64}
exec bash "$root/testing/update_server/run_with_server.sh" bash -c '
set -eu
root='"$root"'; build='"$build"'
mkdir -p "$KVX_UPDATE_WWW/bench"
out=$(mktemp -d "${KVX_RUN_DIR:-/tmp}/update-bench.XXXXXX")
winout="Z:$(echo "$out" | tr / \\\\)"
printf "%-10s %-10s %10s %9s %9s %12s\n" size mode bytes seconds "MB/s" "peak MiB"
for mb in 16 256; do
  head -c $((mb * 1048576)) /dev/urandom > "$KVX_UPDATE_WWW/bench/f$mb.bin"
  url="http://127.0.0.1:$KVX_UPDATE_SERVER_PORT/bench/f$mb.bin"
  declare -A rate
  for mode in downloader plain; do
    line=$("$root/scripts/wine-run.sh" "$build/bin/update_bench.exe" $mode "$url" "$winout\\$mode$mb.bin" | tr -d "\r")
    set -- $line
    cmp -s "$out/$mode$mb.bin" "$KVX_UPDATE_WWW/bench/f$mb.bin" || echo "  ($mode: file differs!)"
    rate[$mode]=$4
    printf "%-10s %-10s %10s %9s %9s %12.1f\n" "${mb}MiB" $mode $2 $3 $4 $(echo "$5 / 1048576" | bc -l)
  done
  t=$(curl -s -o "$out/curl$mb.bin" -w "%{time_total}" "$url")
  r=$(echo "$mb / $t" | bc -l)
  rate[curl]=$r
  printf "%-10s %-10s %10s %9.3f %9.1f %12s\n" "${mb}MiB" curl $((mb * 1048576)) $t $r "-"
  printf "%-10s downloader/plain %.2f, downloader/curl %.2f\n" "${mb}MiB" \
    $(echo "${rate[downloader]} / ${rate[plain]}" | bc -l) $(echo "${rate[downloader]} / ${rate[curl]}" | bc -l)
  rm -f "$out"/*.bin "$KVX_UPDATE_WWW/bench/f$mb.bin"
done
rm -rf "$out"
'
