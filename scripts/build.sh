#!/usr/bin/env bash
# build.sh [x86_64|i686|all]: configures and builds with warnings as errors into build/<arch>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
archs=${1:-all}
[ "$archs" = all ] && archs="x86_64 i686"
# KVX_BUILD_ROOT lets several people build side by side in one checkout.
broot=${KVX_BUILD_ROOT:-$root/build}
for arch in $archs; do
  if [ ! -f "$broot/$arch/build.ninja" ]; then
    cmake -S "$root" -B "$broot/$arch" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" -DKVX_WERROR=ON >/dev/null
  fi
  cmake --build "$broot/$arch"
done
