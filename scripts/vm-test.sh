#!/usr/bin/env bash
# vm-test.sh [ctest arguments...]: runs the i686 build's CTest suite under 32-bit Wine in an
# emulated x86_64 machine (QEMU without acceleration), as these machines refuse 32-bit code.
# The root image comes from scripts/vm-image.sh; a second disk carries the source tree and
# build/i686, mounted in the machine at the same paths as here, because the CTest files name
# them. The machine's console (the CTest output) is printed here and kept in
# build/i686-vm.log. Exits with CTest's exit code, or 1 when the machine gave none (a hang
# stopped by the time-out, KVX_VM_TIMEOUT seconds; unless set, 5400 on 8 processors and more
# in proportion on fewer).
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
# Half as many tests as processors at once: the emulated processors run Wine's own processes
# beside each test's, and the tests that play a channel miss their turns when all are busy.
jobs=${KVX_VM_JOBS:-$(( cpus > 1 ? cpus / 2 : 1 ))}
mem=${KVX_VM_MEMORY:-6144}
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

# The machine's run: the two trees at their paths here, then CTest under 32-bit Wine with a
# win32 prefix and an Xvfb display of its own (scripts/with-wine.sh). The tests that repeat one
# case at every write or kill point take KVX_POINT_SAMPLE of them there (4 unless set; 0: all),
# spread from the first to the last: the x86_64 run has checked every one.
sample=${KVX_POINT_SAMPLE:-4}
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
  [ $# -gt 0 ] && printf ' %q' "$@"
  echo
  echo 'rc=$?'
  echo 'up "ended"'
  echo 'echo "kvx-vm: ctest exit $rc"'
  echo 'umount "$build" "$src"'
} > "$stage/disk/run.sh"
chmod 755 "$stage/disk/run.sh"

kb=$(du -sk "$stage/disk" | cut -f1)
mke2fs -q -t ext4 -L kvxdata -d "$stage/disk" "$stage/data.img" $(( kb * 12 / 10 / 1024 + 1024 ))M >/dev/null

log=$broot/i686-vm.log
echo "vm-test: booting the emulated machine ($cpus processors, $mem MB; at most $timeout s)"
set +e
timeout -k 30 "$timeout" qemu-system-x86_64 -m "$mem" -smp "$cpus" -accel tcg,thread=multi \
  -cpu qemu64,+ssse3,+sse4.1,+sse4.2,+popcnt \
  -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
  -append "root=/dev/vda rw console=ttyS0 init=/sbin/kvx-init panic=-1 quiet loglevel=3" \
  -drive file="$image/root.img",format=raw,if=virtio,snapshot=on \
  -drive file="$stage/data.img",format=raw,if=virtio \
  -display none -serial stdio -monitor none -no-reboot -nic none </dev/null 2>&1 |
  sed -u 's/\r$//' | tee "$log"
qemu_rc=${PIPESTATUS[0]}
set -e
rc=$(sed -n 's/^kvx-vm: ctest exit \([0-9]*\)$/\1/p' "$log" | tail -n1)
if [ -z "$rc" ]; then
  [ "$qemu_rc" = 124 ] && echo "vm-test: stopped after $timeout s" >&2
  echo "vm-test: the emulated machine gave no CTest result (log in $log)" >&2
  exit 1
fi
exit "$rc"
