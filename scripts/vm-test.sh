#!/usr/bin/env bash
# vm-test.sh [ctest arguments...]: runs the i686 build's CTest suite under 32-bit Wine in
# emulated x86_64 machines (QEMU without acceleration), as these machines refuse 32-bit code.
# The root image comes from scripts/vm-image.sh; a second disk carries the source tree and
# build/i686, mounted in the machine at the same paths as here, because the CTest files name
# them. With 4 or more processors the suite is split over two machines of half the processors
# each (KVX_VM_MACHINES sets the number), the tests shared out by their COST. The machines'
# consoles (the CTest output) are printed here as they come, each line led by its machine's
# name, then each machine's CTest summary; they are kept in build/i686-vm-<n>.log and together
# in build/i686-vm.log. Exits with the first non-zero CTest exit code, or 1 when a machine gave
# none (a hang stopped by the time-out, KVX_VM_TIMEOUT seconds; unless set, 5400 on 8
# processors and more in proportion on fewer).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
broot=${KVX_BUILD_ROOT:-$root/build}
mkdir -p "$broot"
broot=$(cd "$broot" && pwd)
build=$broot/i686
[ -f "$build/CTestTestfile.cmake" ] || { echo "vm-test: $build is not built" >&2; exit 1; }

image=$(bash "$root/scripts/vm-image.sh" | tail -n1)

cpus=$(nproc)
[ "$cpus" -gt 8 ] && cpus=8
# Each machine runs in a session of its own: the scheduler shares the processors out between
# sessions, so on a busy host one machine of eight processors gets the share of one session.
machines=${KVX_VM_MACHINES:-$(( cpus >= 4 ? 2 : 1 ))}
if ! [ "$machines" -ge 1 ] 2>/dev/null || [ "$machines" -gt "$cpus" ]; then
  echo "vm-test: KVX_VM_MACHINES must be a number from 1 to $cpus" >&2
  exit 2
fi
mcpus=$(( cpus / machines ))
# Half as many tests as processors at once: the emulated processors run Wine's own processes
# beside each test's, and the tests that play a channel miss their turns when all are busy.
jobs=${KVX_VM_JOBS:-$(( mcpus > 1 ? mcpus / 2 : 1 ))}
mem=${KVX_VM_MEMORY:-$(( machines > 1 ? 4096 : 6144 ))}
# A guard against a hang, not a measure: a busy host and fewer processors stretch the run a lot.
timeout=${KVX_VM_TIMEOUT:-$(( 5400 * 8 / cpus ))}

stage=$(mktemp -d "$broot/.vm-stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/disk/src" "$stage/disk/build"
# The source tree without builds and history; the build as hard links (same file system).
excludes=(--exclude=./.git --exclude=./out)
case $broot/ in
  "$root"/*) excludes+=("--exclude=./${broot#"$root"/}") ;;
esac
tar -C "$root" "${excludes[@]}" -cf - . | tar -C "$stage/disk/src" -xf -
cp -al "$build/." "$stage/disk/build/"
rm -rf "$stage/disk/build/Testing" "$stage/disk/build/lib"
find "$stage/disk/build" -name CMakeFiles -type d -prune -exec rm -rf {} +
# The emulated machine is several times slower: CTest's time limits and the tests' own wait
# deadlines (KVX_WAIT_SCALE) are stretched by KVX_VM_TIME_SCALE (3 unless set). The edit
# replaces the linked files, leaving the build's own untouched.
scale=${KVX_VM_TIME_SCALE:-3}
find "$stage/disk/build" -name CTestTestfile.cmake -exec \
  perl -pi -e 's/(\bTIMEOUT ")(\d+)(")/$1 . $2 * '"$scale"' . $3/ge' {} +

# The tests that repeat one case at every write or kill point take KVX_POINT_SAMPLE of them in
# the machines (4 unless set; 0: all), spread from the first to the last: the x86_64 run has
# checked every one.
sample=${KVX_POINT_SAMPLE:-4}
# The tests each machine runs (CTest's numbers), shared out longest first by their COST, each
# to the machine with the least so far; the ctest arguments select among them in the machine.
shares=()
if [ "$machines" -gt 1 ]; then
  mapfile -t shares < <(ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, sys
machines = int(sys.argv[1])
tests = []
for number, test in enumerate(json.load(sys.stdin)["tests"], 1):
    cost = 0.0
    for prop in test.get("properties", []):
        if prop["name"] == "COST":
            cost = float(prop["value"])
    tests.append((-cost, number))
loads = [[0.0, []] for _ in range(machines)]
for cost, number in sorted(tests):
    machine = min(loads, key=lambda m: m[0])
    machine[0] += max(-cost, 10.0)  # a test without a cost still takes some time
    machine[1].append(number)
for _, numbers in loads:
    print(",".join(str(n) for n in sorted(numbers)))
' "$machines")
  [ "${#shares[@]}" -eq "$machines" ] || { echo "vm-test: could not share out the tests" >&2; exit 1; }
fi

# The machine's run: the two trees at their paths here, then CTest under 32-bit Wine with a
# win32 prefix and an Xvfb display of its own (scripts/with-wine.sh).
write_run() {  # $1: the CTest numbers of the machine's tests, or none for all
  {
    echo '#!/bin/bash'
    echo 'export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8'
    printf 'src=%q build=%q\n' "$root" "$build"
    echo 'mkdir -p "$src" && mount --bind /mnt/kvx/src "$src"'
    echo 'mkdir -p "$build" && mount --bind /mnt/kvx/build "$build"'
    echo 'echo "kvx-vm: running the i686 tests under 32-bit Wine"'
    echo 'export KVX_WINE_ARCH=win32'
    # The image's booted prefix, copied to the run's own file system (the copies scripts/with-wine.sh
    # makes of it hard-link its system folder).
    echo 'if [ -f /var/lib/kvx-wine/win32/system.reg ]; then'
    echo '  cp -a /var/lib/kvx-wine/win32 /tmp/kvx-wine-template && export KVX_WINE_TEMPLATE=/tmp/kvx-wine-template'
    echo 'fi'
    echo "export KVX_WAIT_SCALE=$scale"
    printf 'export KVX_POINT_SAMPLE=%q\n' "$sample"
    echo 'up() { echo "kvx-vm: $1 at $(cut -d" " -f1 /proc/uptime) s after boot"; }'
    echo 'up "started"'
    printf '"$src/scripts/with-wine.sh" bash -c %q x' \
      'echo "kvx-vm: win32 prefix ready at $(cut -d" " -f1 /proc/uptime) s after boot"; exec "$@"'
    printf ' ctest --test-dir "$build" --output-on-failure -j %d' "$jobs"
    [ -n "$1" ] && printf ' -I 0,0,0,%s' "$1"
    [ ${#ctest_args[@]} -gt 0 ] && printf ' %q' "${ctest_args[@]}"
    echo
    echo 'rc=$?'
    echo 'up "ended"'
    echo 'echo "kvx-vm: ctest exit $rc"'
    echo 'umount "$build" "$src"'
  } > "$stage/disk/run.sh"
  chmod 755 "$stage/disk/run.sh"
}
ctest_args=("$@")

kb=$(du -sk "$stage/disk" | cut -f1)
echo "vm-test: booting $machines emulated machine(s) ($mcpus processors, $mem MB each; at most $timeout s)"
pids=()
for m in $(seq 1 "$machines"); do
  write_run "${shares[$((m - 1))]:-}"
  mke2fs -q -t ext4 -L kvxdata -d "$stage/disk" "$stage/data-$m.img" $(( kb * 12 / 10 / 1024 + 1024 ))M >/dev/null
  rm -f "$broot/i686-vm-$m.log"
  # setsid: a session of its own (see above); timeout's exit code is the machine's.
  setsid timeout -k 30 "$timeout" qemu-system-x86_64 -m "$mem" -smp "$mcpus" -accel tcg,thread=multi \
    -cpu qemu64,+ssse3,+sse4.1,+sse4.2,+popcnt \
    -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
    -append "root=/dev/vda rw console=ttyS0 init=/sbin/kvx-init panic=-1 quiet loglevel=3" \
    -drive file="$image/root.img",format=raw,if=virtio,snapshot=on \
    -drive file="$stage/data-$m.img",format=raw,if=virtio \
    -display none -serial stdio -monitor none -no-reboot -nic none </dev/null \
    > >(sed -u 's/\r$//' | tee "$broot/i686-vm-$m.log" | sed -u "s/^/[vm$m] /") 2>&1 &
  pids+=($!)
done
# Stopped with this script, the machines stop too.
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$stage"' EXIT
result=0
for m in $(seq 1 "$machines"); do
  qemu_rc=0
  wait "${pids[$((m - 1))]}" || qemu_rc=$?
  log=$broot/i686-vm-$m.log
  # The console's last lines may still be on their way through the pipe.
  for _ in $(seq 50); do grep -q '^kvx-vm: ctest exit' "$log" 2>/dev/null && break; sleep 0.1; done
  rc=$(sed -n 's/^kvx-vm: ctest exit \([0-9]*\)$/\1/p' "$log" | tail -n1)
  if [ -z "$rc" ]; then
    [ "$qemu_rc" = 124 ] && echo "vm-test: machine $m stopped after $timeout s" >&2
    echo "vm-test: emulated machine $m gave no CTest result (log in $log)" >&2
    rc=1
  fi
  [ "$result" = 0 ] && result=$rc
done
for m in $(seq 1 "$machines"); do cat "$broot/i686-vm-$m.log"; done > "$broot/i686-vm.log"
for m in $(seq 1 "$machines"); do
  echo "vm-test: machine $m:"
  # CTest colours its summary on the machine's console.
  sed -e 's/\x1b\[[0-9;]*m//g' "$broot/i686-vm-$m.log" |
    sed -n '/tests passed, .* tests failed out of/,/^kvx-vm: ctest exit/p'
done
exit "$result"
