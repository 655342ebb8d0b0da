#!/usr/bin/env bash
# demo.sh [out-dir]: builds what is missing, installs KVX.ocx with the host program kvxhost.exe,
# the stand-in engine and the stand-in media player in a folder of its own, registers the
# control in a Wine prefix made for the run, shows it in the host with a skin logo and a
# language file, plays one channel for some seconds, stops it and ends the engine.
# The host's log (calls, events, control-bar texts) is printed as it comes and kept in
# host.log; the control's commands to the player go to player-commands.log; the screenshots
# (stopped with the logo, playing) are written as kvx-stopped and kvx-playing, PNG when
# ImageMagick is there, and their paths printed last. Output goes to out/demo/ unless a
# folder is given.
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

# The stand-in engine's answers: the channel gets handle 101 and streams at 1.5 MB/s.
printf '%s\r\n' \
  'addv2 reply action=addv2&chn={chn}&result=0&chn_handle=101' \
  'status reply action=status&chn=101&info=[0,1572864,1,100,200,7]' \
  'remove reply action=remove&chn={chn}&result=0' > "$app/engine-script.txt"

# The demo's language file (Chinese and English texts) and skin logo.
cp "$root/testing/demo/language.xml" "$app/language.xml"
python3 "$root/testing/demo/make_logo.py" "$app/skin/logo.bmp"

stopped=$out/kvx-stopped.bmp
playing=$out/kvx-playing.bmp
rm -f "$stopped" "$playing" "${stopped%.bmp}.png" "${playing%.bmp}.png" "$out/player-commands.log"
params="address_server_ip=127.0.0.1&server_port=8000&username=demo&userpwd=demo&cache_path=$(winpath "$app")&http_port=$http_port&delay_percent=10&upgrade_server=127.0.0.1&key=demo&appid=1"
{
  echo "create KVX.KVXCtrl.1 580 430"
  echo "controlbar"
  echo "call MediaSetLanguage \"$(winpath "$app/language.xml")\""
  echo "call MediaPutSkinPath \"$(winpath "$app/skin")\""
  echo "call MediaSetSize 580 430"
  echo "wait 1000"
  echo "screenshot \"$(winpath "$stopped")\""
  if [ $engine = 1 ]; then
    echo "waitfile \"$(winpath "$app/engine-ready.txt")\" 15000"
    echo "call InitPlayer \"$params\""
    echo "call MediaPutUrl \"demo-channel-1\" \"CCTV-1 综合\""
    echo "call MediaPlay"
    echo "waittext CCTV-1 20000"
    echo "wait 4000"
    echo "screenshot \"$(winpath "$playing")\" screen"
    echo "wait 3000"
    echo "call MediaStop"
    echo "wait 1000"
    echo "call ServiceQuit"
  fi
  echo "destroy"
} > "$app/demo-script.txt"

echo "demo: running the host under Wine (log in $out/host.log)"
# The host's standard output carries its log lines and the control's own trace of the
# commands it writes to the player (a "Command:" line, then a blank one).
set +e
"$root/scripts/with-wine.sh" bash -c '
  set -o pipefail
  cd "$1"
  "$WINELOADER" regsvr32 /s KVX.ocx || { echo "demo: regsvr32 KVX.ocx failed" >&2; exit 1; }
  # Chinese texts: the dialog and interface fonts fall back to the CJK font for missing glyphs.
  for face in "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "Microsoft Sans Serif" "Segoe UI" "Arial"; do
    "$WINELOADER" reg add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink" \
      /v "$face" /t REG_MULTI_SZ /d "wqy-microhei.ttc,WenQuanYi Micro Hei" /f >/dev/null
  done
  "$2/scripts/wine-run.sh" kvxhost.exe --log "$3" --script demo-script.txt | while IFS= read -r line; do
    line=${line%$'"'"'\r'"'"'}
    case $line in
      Command:*) printf "%s\n" "${line#Command:}" >> "$4" ;;
      "") ;;
      *) printf "%s\n" "$line" ;;
    esac
  done
' demo "$app" "$root" "$(winpath "$out/host.log")" "$out/player-commands.log"
status=$?
set -e

for shot in "$stopped" "$playing"; do
  [ -f "$shot" ] || continue
  if command -v convert >/dev/null 2>&1 && convert "$shot" "${shot%.bmp}.png" 2>/dev/null; then
    shot=${shot%.bmp}.png
  fi
  echo "demo: screenshot $shot"
done
[ $status = 0 ] || echo "demo: the host ended with code $status (see $out/host.log)" >&2
exit $status
