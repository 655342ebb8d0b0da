#!/usr/bin/env bash
# vm-image.sh: makes the root file system of the emulated 32-bit test machine (Debian 12 with
# 32-bit Wine, Xvfb, CTest and a kernel) once, and prints the folder that holds it:
# root.img, vmlinuz and initrd.img. The folder's name carries a hash of this script, so the
# image is made again only when this recipe changes; older images are removed. Run as root.
set -euo pipefail
DEPS_CACHE=${KVX_DEPS_CACHE:-/var/cache/kvx-deps}
recipe=$(sha256sum "$0" | cut -c1-16)
dest=$DEPS_CACHE/vm-$recipe
if [ -f "$dest/ready" ]; then
  echo "$dest"
  exit 0
fi
# One maker at a time: a second one started meanwhile waits here, then takes the first's image.
mkdir -p "$DEPS_CACHE"
exec 9>>"$DEPS_CACHE/vm-image.lock"
if ! flock -n 9; then
  echo "vm-image: another vm-image.sh is making the image; waiting for it" >&2
  flock 9
fi
if [ -f "$dest/ready" ]; then
  echo "$dest"
  exit 0
fi

# The Debian mirrors the machine's apt is configured with (the files apt itself reads): the
# archive, and its security archive where one is named.
apt_sources=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
apt_uri() {
  grep -hoE "^(URIs:[[:space:]]*|deb[[:space:]]+(\[[^]]*\][[:space:]]+)?)https?://[^[:space:]]+/$1/?([[:space:]]|\$)" \
    "${apt_sources[@]}" 2>/dev/null | grep -oE 'https?://[^[:space:]]+' | head -n1 | sed 's:/*$::' || true
}
mirror=$(apt_uri debian)
security=$(apt_uri debian-security)
if [ -z "$mirror" ]; then
  echo "vm-image: the apt configuration (${apt_sources[*]}) names no Debian mirror (a deb line or URIs" \
       "field ending in /debian); add one, for example \"deb http://deb.debian.org/debian bookworm main\"" \
       "in /etc/apt/sources.list" >&2
  exit 1
fi

PACKAGES=(linux-image-amd64 initramfs-tools kmod udev procps iproute2
          wine wine64 wine32:i386 xvfb xauth fonts-wqy-microhei locales
          cmake python3 binutils-mingw-w64-i686)

work=$DEPS_CACHE/vm-making
rm -rf "$work"
mkdir -p "$work"
root=$work/root
unmount() {
  for m in dev/pts dev proc sys; do umount "$root/$m" 2>/dev/null || true; done
}
trap 'unmount; rm -rf "$work"' EXIT

echo "vm-image: debootstrap bookworm from $mirror" >&2
debootstrap --variant=minbase --arch=amd64 bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -n 30 "$work/debootstrap.log" >&2; exit 1; }

{
  echo "deb $mirror bookworm main"
  echo "deb $mirror bookworm-updates main"
  [ -z "$security" ] || echo "deb $security bookworm-security main"
} > "$root/etc/apt/sources.list"
for m in proc sys dev dev/pts; do mount --bind "/$m" "$root/$m"; done
echo "vm-image: installing ${PACKAGES[*]}" >&2
chroot "$root" /bin/sh -ec "
  export DEBIAN_FRONTEND=noninteractive LC_ALL=C
  dpkg --add-architecture i386
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends ${PACKAGES[*]}
  sed -i -e 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' -e 's/^# *\(en_US.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  locale-gen
  apt-get clean
  rm -rf /var/lib/apt/lists/*
" >"$work/install.log" 2>&1 || { tail -n 30 "$work/install.log" >&2; exit 1; }
unmount

# The machine's first process: the basic file systems, then the run's own script from the
# second disk, then power off. The run script is not part of the image. Booted with
# kvx.prefix on the kernel's command line (once, below), it boots the win32 Wine prefix the
# runs copy, /var/lib/kvx-wine/win32, in place of a run script.
cat > "$root/sbin/kvx-init" <<'EOF'
#!/bin/sh
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sys /sys
mountpoint -q /dev || mount -t devtmpfs dev /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs shm /dev/shm
mount -t tmpfs tmp /tmp
mount -t tmpfs run /run
hostname kvx-i686
# The programs under test talk over 127.0.0.1.
ip link set lo up
mkdir -p /mnt/kvx
if grep -qw kvx.prefix /proc/cmdline; then
  # As scripts/with-wine.sh boots its template: a display of its own, and a server that saves
  # the registry as it ends.
  export HOME=/root LANG=C.UTF-8 WINEARCH=win32 WINEPREFIX=/var/lib/kvx-wine/win32
  export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree=
  Xvfb :90 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  sleep 2
  mkdir -p /var/lib/kvx-wine
  DISPLAY=:90 /usr/lib/wine/wine wineboot -i >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
  kill $! 2>/dev/null
  [ -f "$WINEPREFIX/system.reg" ] && echo "kvx-init: prefix ready"
elif mount -t ext4 /dev/vdb /mnt/kvx && [ -x /mnt/kvx/run.sh ]; then
  /mnt/kvx/run.sh
else
  echo "kvx-init: no run script on the second disk"
fi
sync
umount /mnt/kvx 2>/dev/null
echo o > /proc/sysrq-trigger
sleep 60
EOF
chmod 755 "$root/sbin/kvx-init"

out=$work/out
mkdir -p "$out"
cp "$(ls "$root"/boot/vmlinuz-* | sort -V | tail -n1)" "$out/vmlinuz"
cp "$(ls "$root"/boot/initrd.img-* | sort -V | tail -n1)" "$out/initrd.img"
echo "vm-image: packing root.img" >&2
mke2fs -q -t ext4 -L kvxroot -d "$root" "$out/root.img" 6G >/dev/null
# The prefix is booted once here, in the machine itself (its Wine is 32-bit), so that a run
# only copies it.
echo "vm-image: booting the win32 prefix in the machine" >&2
cpus=$(nproc)
[ "$cpus" -gt 8 ] && cpus=8
timeout -k 30 $(( 1800 * 8 / cpus )) qemu-system-x86_64 -m 2048 -smp "$cpus" -accel tcg,thread=multi \
  -cpu qemu64,+ssse3,+sse4.1,+sse4.2,+popcnt \
  -kernel "$out/vmlinuz" -initrd "$out/initrd.img" \
  -append "root=/dev/vda rw console=ttyS0 init=/sbin/kvx-init kvx.prefix panic=-1 quiet loglevel=3" \
  -drive file="$out/root.img",format=raw,if=virtio \
  -display none -serial stdio -monitor none -no-reboot -nic none </dev/null 2>&1 |
  sed -u 's/\r$//' >"$work/prefix.log" || true
grep -q "^kvx-init: prefix ready" "$work/prefix.log" ||
  { echo "vm-image: the machine did not boot the win32 prefix:" >&2; tail -n 30 "$work/prefix.log" >&2; exit 1; }
touch "$out/ready"

for old in "$DEPS_CACHE"/vm-*; do
  [[ $(basename "$old") =~ ^vm-[0-9a-f]{16}$ ]] && rm -rf "$old"
done
mv "$out" "$dest"
echo "$dest"
