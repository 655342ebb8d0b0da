#!/usr/bin/env bash
# test.sh: installs what is missing, builds both architectures warning-free and runs the
# tests: x86_64 under wine64 here, and i686 under 32-bit Wine in the emulated machine
# (scripts/vm-test.sh). The emulated run is the longest: it starts as soon as the i686 build
# is done, and the x86_64 build and run go on beside it; its console follows the x86_64 run's
# output (and is kept in build/i686-vm.log). Exits non-zero when either run fails. Extra
# arguments go to both ctest runs (for example -R xml); KVX_TEST_ARCHS="x86_64" (or "i686")
# runs only one of them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
broot=${KVX_BUILD_ROOT:-$root/build}
archs=${KVX_TEST_ARCHS:-x86_64 i686}
for arch in $archs; do
  case $arch in
    x86_64|i686) ;;
    *) echo "test.sh: unknown architecture $arch" >&2; exit 2 ;;
  esac
done
bash "$root/scripts/setup.sh"

failed=
vm_pid=
vm_out=$broot/i686-vm.out
# The emulated machine runs in a session of its own, so that an early exit here ends all of it.
trap '[ -n "$vm_pid" ] && kill -- -"$vm_pid" 2>/dev/null' EXIT
if [[ " $archs " == *" i686 "* ]]; then
  bash "$root/scripts/build.sh" i686
  mkdir -p "$broot"
  setsid bash "$root/scripts/vm-test.sh" "$@" >"$vm_out" 2>&1 </dev/null &
  vm_pid=$!
  echo "test.sh: the i686 tests run in the emulated machine (their console follows the x86_64 run)"
fi
if [[ " $archs " == *" x86_64 "* ]]; then
  bash "$root/scripts/build.sh" x86_64
  "$root/scripts/with-wine.sh" ctest --test-dir "$broot/x86_64" --output-on-failure -j "$(nproc)" "$@" ||
    failed="$failed x86_64"
fi
if [ -n "$vm_pid" ]; then
  tail -n +1 --pid="$vm_pid" -f "$vm_out"
  vm_rc=0
  wait "$vm_pid" || vm_rc=$?
  vm_pid=
  [ "$vm_rc" = 0 ] || failed="$failed i686"
fi
if [ -n "$failed" ]; then
  echo "test.sh: tests failed on:$failed" >&2
  exit 1
fi
