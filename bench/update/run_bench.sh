#!/usr/bin/env bash
# run_bench.sh BUILD_DIR [ROUNDS]: downloads a 16 MiB and a 256 MiB file from the stand-in update
# server with update.exe's downloader and with plain Winsock loops (receives of the downloader's
# size and of 1 MiB, under Wine), and with native curl; prints throughput in MiB/s, the best of
# ROUNDS (3) runs of each, the modes taking turns, the ratios and peak memory. Run it under
# scripts/with-wine.sh.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/x86_64}
rounds=${2:-3}
exec bash "$root/testing/update_server/run_with_server.sh" bash -c '
set -eu
root='"$root"'; build='"$build"'; rounds='"$rounds"'
mkdir -p "$KVX_UPDATE_WWW/bench"
out=$(mktemp -d "${KVX_RUN_DIR:-/tmp}/update-bench.XXXXXX")
winout="Z:$(echo "$out" | tr / \\\\)"
modes="downloader plain plain-1MiB curl"
printf "%-7s %-11s %10s %9s %9s %9s\n" size mode bytes seconds "MiB/s" "peak MiB"
for mb in 16 256; do
  head -c $((mb * 1048576)) /dev/urandom > "$KVX_UPDATE_WWW/bench/f$mb.bin"
  url="http://127.0.0.1:$KVX_UPDATE_SERVER_PORT/bench/f$mb.bin"
  declare -A rate=() secs=() peak=()
  for round in $(seq "$rounds"); do
    for mode in $modes; do
      if [ $mode = curl ]; then
        t=$(curl -s -o "$out/$mode$mb.bin" -w "%{time_total}" "$url")
        r=$(echo "$mb / $t" | bc -l); p=-
      else
        line=$("$root/scripts/wine-run.sh" "$build/bin/update_bench.exe" $mode "$url" "$winout\\$mode$mb.bin" | tr -d "\r")
        set -- $line
        t=$3; r=$4; p=$(printf "%.1f" "$(echo "$5 / 1048576" | bc -l)")
      fi
      cmp -s "$out/$mode$mb.bin" "$KVX_UPDATE_WWW/bench/f$mb.bin" || echo "  ($mode: file differs!)"
      rm -f "$out/$mode$mb.bin"
      if [ -z "${rate[$mode]:-}" ] || [ "$(echo "$r > ${rate[$mode]}" | bc -l)" = 1 ]; then
        rate[$mode]=$r; secs[$mode]=$t; peak[$mode]=$p
      fi
    done
  done
  for mode in $modes; do
    printf "%-7s %-11s %10s %9.3f %9.1f %9s\n" "${mb}MiB" $mode $((mb * 1048576)) "${secs[$mode]}" "${rate[$mode]}" "${peak[$mode]}"
  done
  printf "%-7s downloader/plain %.2f, downloader/plain-1MiB %.2f, downloader/curl %.2f\n" "${mb}MiB" \
    "$(echo "${rate[downloader]} / ${rate[plain]}" | bc -l)" "$(echo "${rate[downloader]} / ${rate[plain-1MiB]}" | bc -l)" \
    "$(echo "${rate[downloader]} / ${rate[curl]}" | bc -l)"
  rm -f "$KVX_UPDATE_WWW/bench/f$mb.bin"
done
rm -rf "$out"
'
