#!/usr/bin/env bash
# Creates the Wine prefix the tests run in: null graphics driver (message boxes and
# dialogs work headless), no debugger on a crash, no Mono/Gecko downloads.
set -u
prefix=$(realpath -m -- "$1")
[ -f "$prefix/.lambda10-ready" ] && exit 0
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.lambda10-ready" ] && exit 0
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine-env.sh" "$prefix"
export WINEDEBUG=-all
"$WINE" wineboot -i </dev/null >/dev/null 2>&1
reg() { "$WINE" reg add "$@" /f </dev/null >/dev/null 2>&1; }
reg 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null
reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d ''
reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 0
reg 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0
# The graphics driver is read when the server starts: restart it.
"$WINESERVER" -k 2>/dev/null
"$WINESERVER" -w 2>/dev/null
touch "$prefix/.lambda10-ready"
