#!/usr/bin/env bash
# test.sh: installs what is missing, builds both architectures warning-free and runs the
# tests: x86_64 under wine64 here, then i686 under 32-bit Wine in the emulated machine
# (scripts/vm-test.sh). Exits non-zero when either run fails. Extra arguments go to both
# ctest runs (for example -R xml); KVX_TEST_ARCHS="x86_64" (or "i686") builds and runs only
# that one.
# On 4 or more processors the x86_64 tests run while i686 builds (its output goes to
# <build root>/i686-build.log, printed if the build fails): the tests mostly wait for other
# processes, the compiler mostly computes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
broot=${KVX_BUILD_ROOT:-$root/build}
bash "$root/scripts/setup.sh"
archs=${KVX_TEST_ARCHS:-x86_64 i686}
for arch in $archs; do
  case $arch in x86_64|i686) ;; *) echo "test.sh: unknown architecture $arch" >&2; exit 2 ;; esac
done
has() { case " $archs " in *" $1 "*) return 0 ;; esac; return 1; }
build_i686=
if has x86_64; then
  bash "$root/scripts/build.sh" x86_64
  if has i686 && [ "$(nproc)" -ge 4 ]; then
    mkdir -p "$broot"
    echo "test.sh: building i686 beside the x86_64 tests (log in $broot/i686-build.log)"
    setsid bash "$root/scripts/build.sh" i686 >"$broot/i686-build.log" 2>&1 &
    build_i686=$!
    # Stopped with this script: the build runs in a process group of its own.
    trap '[ -n "$build_i686" ] && kill -- -"$build_i686" 2>/dev/null' EXIT
  fi
fi
# Without x86_64 tests to overlap, or on fewer processors, i686 builds before its tests.
if has i686 && [ -z "$build_i686" ]; then
  bash "$root/scripts/build.sh" i686
fi
failed=
i686_built() {
  [ -z "$build_i686" ] && return 0
  local rc=0
  wait "$build_i686" || rc=$?
  build_i686=
  if [ "$rc" -ne 0 ]; then
    cat "$broot/i686-build.log" >&2
    echo "test.sh: the i686 build failed" >&2
    exit 1
  fi
  echo "test.sh: i686 built"
}
for arch in $archs; do
  case $arch in
    x86_64) "$root/scripts/with-wine.sh" ctest --test-dir "$broot/x86_64" \
              --output-on-failure -j "$(nproc)" "$@" || failed="$failed $arch" ;;
    i686) i686_built
          bash "$root/scripts/vm-test.sh" "$@" || failed="$failed $arch" ;;
  esac
done
i686_built
if [ -n "$failed" ]; then
  echo "test.sh: tests failed on:$failed" >&2
  exit 1
fi
