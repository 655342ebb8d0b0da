#!/usr/bin/env bash
# build.sh [x86_64|i686|all]: configures and builds with warnings as errors into build/<arch>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
archs=${1:-all}
[ "$archs" = all ] && archs="x86_64 i686"
for arch in $archs; do
  if [ ! -f "$root/build/$arch/build.ninja" ]; then
    cmake -S "$root" -B "$root/build/$arch" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" -DKVX_WERROR=ON >/dev/null
  fi
  cmake --build "$root/build/$arch"
done
