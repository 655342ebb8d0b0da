#!/usr/bin/env bash
# Runs one Windows program under Wine and hands back its exit code. CTest uses it as the
# emulator. The loader is wine64, or the 32-bit one when KVX_WINE_ARCH=win32. The prefix and
# display come from scripts/with-wine.sh; run outside it, the program gets a prefix of its own
# that is made on first use.
if [ "${KVX_WINE_ARCH:-win64}" = win32 ]; then
  export WINEARCH=win32 WINELOADER=/usr/lib/wine/wine
else
  export WINELOADER=/usr/lib/wine/wine64
fi
export WINEPREFIX=${WINEPREFIX:-${KVX_WINEPREFIX:-$HOME/.kvx-wine}}
export WINEDEBUG=${WINEDEBUG:--all}
# Gecko and Mono are not packaged for Wine here; never offer to download them.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=}
exec "$WINELOADER" "$@"
