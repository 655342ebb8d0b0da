#!/usr/bin/env bash
# test.sh: installs what is missing, builds both architectures warning-free and runs the
# x86_64 tests under Wine. Exits non-zero on any failure. Extra arguments go to ctest
# (for example -R xml).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" all
jobs=$(nproc)
"$root/scripts/with-wine.sh" ctest --test-dir "${KVX_BUILD_ROOT:-$root/build}/x86_64" --output-on-failure -j "$jobs" "$@"
