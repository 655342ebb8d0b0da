#!/usr/bin/env bash
# demo.sh [out-dir]: builds what is missing, installs KVX.ocx with the host program kvxhost.exe
# (and the stand-in engine and media player when built) in a folder of its own, registers the
# control in a Wine prefix made for the run, shows it in the host with a skin logo and a
# language file, initialises the engine, and writes a screenshot of the host window.
# Output goes to out/demo/ unless a folder is given; the screenshot's path is printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/out/demo}
mkdir -p "$out"
out=$(cd "$out" && pwd)

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" x86_64
bin=${KVX_BUILD_ROOT:-$root/build}/x86_64/bin
for f in KVX.ocx kvxhost.exe; do
  [ -f "$bin/$f" ] || { echo "demo: $bin/$f was not built" >&2; exit 1; }
done

# The installation: the host's folder holds the control, the engine and its mox.conf.
app=$out/app
rm -rf "$app"
mkdir -p "$app/skin"
cp "$bin/KVX.ocx" "$bin/kvxhost.exe" "$app/"
engine=0
[ -f "$bin/mox_release.exe" ] && { cp "$bin/mox_release.exe" "$app/"; engine=1; }
[ -f "$bin/mox_codec.exe" ] && cp "$bin/mox_codec.exe" "$app/"
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

read -r mox_port http_port < <(python3 - <<'EOF'
import socket
socks = [socket.socket() for _ in range(2)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in socks))
EOF
)
printf '[section1]\r\nmox_port=%s\r\n' "$mox_port" > "$app/mox.conf"

cat > "$app/language.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<LANGUAGE>
  <STATUS_MOX_INIT_SUCCESS>Engine ready</STATUS_MOX_INIT_SUCCESS>
  <STATUS_MOX_INIT_ERR>Engine start failed (%d)</STATUS_MOX_INIT_ERR>
  <STATUS_CHANNEL_CONNECT>Connecting...</STATUS_CHANNEL_CONNECT>
  <STATUS_CHANNEL_ADD_FAILED>Channel %s could not be added (%d)</STATUS_CHANNEL_ADD_FAILED>
  <STATUS_CHANNEL_BUFFERING>Buffering %.0f%% at %d KB/s</STATUS_CHANNEL_BUFFERING>
  <STATUS_CHANNEL_PLAYING>Playing %s at %d KB/s</STATUS_CHANNEL_PLAYING>
  <STATUS_CHANNEL_STOP>Stopped</STATUS_CHANNEL_STOP>
  <MENUE_DEFAULT>Keep aspect</MENUE_DEFAULT>
  <MENUE_STRETCH>Stretch</MENUE_STRETCH>
</LANGUAGE>
EOF

# The skin logo: a 24-bit bitmap the control stretches over its window.
python3 - "$app/skin/logo.bmp" <<'EOF'
import struct, sys
w, h = 290, 215
stride = (w * 3 + 3) & ~3
rows = []
for y in range(h - 1, -1, -1):  # bottom-up
    row = bytearray()
    for x in range(w):
        border = x < 6 or y < 6 or x >= w - 6 or y >= h - 6
        band = 70 <= y < 145 and 40 <= x < 250 and ((x - 40) // 30) % 2 == 0
        if border or band:
            row += bytes((255, 255, 255))
        else:
            row += bytes((160 + 95 * x // w, 40 + 120 * y // h, 30))  # blue, green, red
    rows.append(bytes(row) + b"\0" * (stride - w * 3))
pixels = b"".join(rows)
header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(sys.argv[1], "wb").write(header + info + pixels)
EOF

shot=$out/kvx-host.bmp
params="address_server_ip=127.0.0.1&server_port=8000&username=demo&userpwd=demo&cache_path=$(winpath "$app")&http_port=$http_port&delay_percent=10&upgrade_server=127.0.0.1&key=demo&appid=1"
{
  echo "create KVX.KVXCtrl.1 580 430"
  echo "controlbar"
  echo "call MediaSetLanguage \"$(winpath "$app/language.xml")\""
  echo "call MediaPutSkinPath \"$(winpath "$app/skin")\""
  echo "call MediaSetSize 580 430"
  if [ $engine = 1 ]; then
    echo "waitfile \"$(winpath "$app/engine-ready.txt")\" 15000"
    echo "call InitPlayer \"$params\""
  fi
  echo "wait 1500"
  echo "screenshot \"$(winpath "$shot")\""
  [ $engine = 1 ] && echo "call ServiceQuit"
  echo "destroy"
} > "$app/demo-script.txt"

echo "demo: running the host under Wine (log in $out/host.log)"
"$root/scripts/with-wine.sh" bash -c '
  cd "$1"
  "$WINELOADER" regsvr32 /s KVX.ocx || { echo "demo: regsvr32 KVX.ocx failed" >&2; exit 1; }
  "$2/scripts/wine-run.sh" kvxhost.exe --log "$3" --script demo-script.txt
' demo "$app" "$root" "$(winpath "$out/host.log")"

if command -v convert >/dev/null 2>&1 && convert "$shot" "${shot%.bmp}.png" 2>/dev/null; then
  shot=${shot%.bmp}.png
fi
echo "demo: screenshot $shot"
