#!/usr/bin/env bash
# Runs one Windows program under wine64 and hands back its exit code. CTest uses it as the
# emulator. The prefix and display come from scripts/with-wine.sh; run outside it, the program
# gets a prefix of its own that is made on first use.
export WINELOADER=/usr/lib/wine/wine64
export WINEPREFIX=${WINEPREFIX:-${KVX_WINEPREFIX:-$HOME/.kvx-wine}}
export WINEDEBUG=${WINEDEBUG:--all}
# Gecko and Mono are not packaged for Wine here; never offer to download them.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=}
exec /usr/lib/wine/wine64 "$@"
