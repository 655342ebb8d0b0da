#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, as root. Safe to run again:
# packages already there and cached libraries are skipped.
#
# setup.sh --bench-peers (or KVX_BENCH_PEERS=1) also unpacks the sources of pugixml and
# tinyxml2, the XML benchmark's measuring peers, into the cache; the benchmark build compiles
# them with the project's compiler when they are there. The tests never need them.
set -euo pipefail

bench_peers=${KVX_BENCH_PEERS:-0}
for arg in "$@"; do
  case $arg in
    --bench-peers) bench_peers=1 ;;
    *) echo "setup: unknown argument $arg" >&2; exit 2 ;;
  esac
done

DEPS_CACHE=${KVX_DEPS_CACHE:-/var/cache/kvx-deps}
PACKAGES=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 mingw-w64-tools wine wine64 libwine-dev
          xvfb xauth x11-apps imagemagick cmake ninja-build googletest python3 dpkg-dev
          make perl binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 locales
          fonts-wqy-microhei qemu-system-x86 debootstrap e2fsprogs procps)

# One query for all of them (a package of several architectures is counted once).
need_apt=0
installed=$({ dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true; } |
              awk '/ install ok installed$/ {print $1}' | sort -u | wc -l)
[ "$installed" = "${#PACKAGES[@]}" ] || need_apt=1

# Source entries derived from the machine's own binary entries, for apt-get source.
have_src() {
  grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null
}
add_src() {
  local f
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      > /etc/apt/sources.list.d/kvx-src.sources
  elif [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > /etc/apt/sources.list.d/kvx-src.list
  fi
}

OPENSSL_VERSION_FILE="$DEPS_CACHE/openssl-version"
need_openssl=1
if [ -f "$OPENSSL_VERSION_FILE" ]; then
  v=$(cat "$OPENSSL_VERSION_FILE")
  [ -f "$DEPS_CACHE/openssl-$v-x86_64/lib64/libcrypto.a" ] || [ -f "$DEPS_CACHE/openssl-$v-x86_64/lib/libcrypto.a" ] || v=
  [ -n "$v" ] && { [ -f "$DEPS_CACHE/openssl-$v-i686/lib/libcrypto.a" ] && need_openssl=0; }
fi

if [ $need_apt = 1 ] || { [ $need_openssl = 1 ] && ! have_src; }; then
  have_src || add_src
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}" >/dev/null
fi

# Locales used by the tests that check ANSI code pages.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN.utf8$'; then
  sed -i -e 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' -e 's/^# *\(en_US.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  locale-gen >/dev/null
fi

if [ $need_openssl = 1 ]; then
  have_src || { add_src; apt-get update -qq; }
  mkdir -p "$DEPS_CACHE/src"
  cd "$DEPS_CACHE/src"
  rm -rf openssl-dl && mkdir openssl-dl && cd openssl-dl
  apt-get source --download-only -qq openssl/bookworm >/dev/null
  tarball=$(ls openssl_*.orig.tar.* | head -n1)
  v=$(echo "$tarball" | sed -E 's/^openssl_([^.]+\.[^.]+\.[^.]+[a-z]*)\.orig.*/\1/')
  for arch in x86_64 i686; do
    prefix="$DEPS_CACHE/openssl-$v-$arch"
    if [ -f "$prefix/lib64/libcrypto.a" ] || [ -f "$prefix/lib/libcrypto.a" ]; then continue; fi
    rm -rf "build-$arch" && mkdir "build-$arch"
    tar -xf "$tarball" -C "build-$arch" --strip-components=1
    target=mingw64; [ $arch = i686 ] && target=mingw
    (cd "build-$arch" &&
      ./Configure $target --cross-compile-prefix=$arch-w64-mingw32- no-shared no-asm no-tests no-module \
        --prefix="$prefix" --libdir=lib >/dev/null &&
      make -s -j"$(nproc)" build_libs >/dev/null 2>&1 &&
      make -s install_dev >/dev/null)
    rm -rf "build-$arch"
  done
  echo "$v" > "$OPENSSL_VERSION_FILE"
fi
# The XML benchmark's peers, from Debian's source packages: unpacked sources only, one folder
# per package and version (pugixml-1.13, tinyxml2-9.0.0), kept once there.
if [ "$bench_peers" = 1 ]; then
  for pkg in pugixml tinyxml2; do
    ls -d "$DEPS_CACHE/$pkg"-[0-9]* >/dev/null 2>&1 && continue
    have_src || { add_src; apt-get update -qq; }
    mkdir -p "$DEPS_CACHE/src"
    dl="$DEPS_CACHE/src/$pkg-dl"
    rm -rf "$dl" && mkdir "$dl"
    (cd "$dl" && apt-get source --download-only -qq "$pkg/bookworm" >/dev/null)
    tarball=$(ls "$dl"/"$pkg"_*.orig.tar.* | head -n1)
    v=$(basename "$tarball" | sed -E "s/^${pkg}_([0-9.]+[0-9]).*/\1/")
    rm -rf "$DEPS_CACHE/$pkg-$v.tmp" && mkdir "$DEPS_CACHE/$pkg-$v.tmp"
    tar -xf "$tarball" -C "$DEPS_CACHE/$pkg-$v.tmp" --strip-components=1
    mv "$DEPS_CACHE/$pkg-$v.tmp" "$DEPS_CACHE/$pkg-$v"
    rm -rf "$dl"
  done
fi
echo "setup: ready (dependencies in $DEPS_CACHE)"
