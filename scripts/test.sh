#!/usr/bin/env bash
# test.sh: installs what is missing, builds both architectures warning-free and runs the
# tests: x86_64 under wine64 here, then i686 under 32-bit Wine in the emulated machine
# (scripts/vm-test.sh). Exits non-zero when either run fails. Extra arguments go to both
# ctest runs (for example -R xml); KVX_TEST_ARCHS="x86_64" (or "i686") runs only one of them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" all
archs=${KVX_TEST_ARCHS:-x86_64 i686}
failed=
for arch in $archs; do
  case $arch in
    x86_64) "$root/scripts/with-wine.sh" ctest --test-dir "${KVX_BUILD_ROOT:-$root/build}/x86_64" \
              --output-on-failure -j "$(nproc)" "$@" || failed="$failed $arch" ;;
    i686) bash "$root/scripts/vm-test.sh" "$@" || failed="$failed $arch" ;;
    *) echo "test.sh: unknown architecture $arch" >&2; exit 2 ;;
  esac
done
if [ -n "$failed" ]; then
  echo "test.sh: tests failed on:$failed" >&2
  exit 1
fi
