# Sourced: the environment every Wine call of the project uses. The prefix may be given
# relative to the current folder; Wine itself takes only absolute prefix paths.
export WINEPREFIX="$(realpath -m -- "$1")"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINE=/usr/lib/wine/wine64
export WINESERVER=/usr/lib/wine/wineserver64
unset DISPLAY_FOR_WINE
