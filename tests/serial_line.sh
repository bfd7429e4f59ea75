#!/usr/bin/env bash
# Runs a test program against a real serial line: socat joins two pseudo terminals,
# the build's Wine prefix maps them to COM5 and COM6, the program runs under Wine with
# LAMBDA10_SERIAL_LINE=5:6:7 (local end, remote end, a port mapped to nothing), and
# socat is stopped afterwards whatever happens.
#
#   tests/serial_line.sh <build-dir> <program.exe> [program arguments...]
#
# Exit 77 (a skip to CTest) only when socat is not installed.
set -u
build=$(cd "$1" && pwd); shift
program=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
cmake_dir=$here/../cmake
prefix=$build/wineprefix
local_com=5 remote_com=6 missing_com=7
link_a=$build/serial-line/ttyA
link_b=$build/serial-line/ttyB

if ! command -v socat >/dev/null 2>&1; then
    echo "SKIP: socat is not installed (script/bootstrap installs it); the serial line test needs it"
    exit 77
fi

mkdir -p "$build/serial-line"
# One serial line per prefix at a time: COM5/COM6 are shared by every test using them.
exec 9>"$build/serial-line/lock"
if ! flock -w 300 9; then
    echo "FAIL: another serial line test held the line for 5 minutes"
    exit 1
fi

"$cmake_dir/wine-prefix.sh" "$prefix" || { echo "FAIL: cannot create the Wine prefix"; exit 1; }

socat_pid=
cleanup() {
    if [ -n "$socat_pid" ]; then
        kill "$socat_pid" 2>/dev/null
        wait "$socat_pid" 2>/dev/null
    fi
    rm -f "$prefix/dosdevices/com$local_com" "$prefix/dosdevices/com$remote_com"
    rm -f "$link_a" "$link_b"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

rm -f "$link_a" "$link_b"
socat -d -d "pty,raw,echo=0,link=$link_a" "pty,raw,echo=0,link=$link_b" \
    2>"$build/serial-line/socat.log" &
socat_pid=$!
for _ in $(seq 50); do
    [ -e "$link_a" ] && [ -e "$link_b" ] && break
    if ! kill -0 "$socat_pid" 2>/dev/null; then
        echo "FAIL: socat exited:"; cat "$build/serial-line/socat.log"; socat_pid=; exit 1
    fi
    sleep 0.1
done
if ! [ -e "$link_a" ] || ! [ -e "$link_b" ]; then
    echo "FAIL: socat did not create the pseudo terminals in 5 s:"; cat "$build/serial-line/socat.log"; exit 1
fi

# Wine resolves COMn through these links when the port is opened.
ln -sfn "$link_a" "$prefix/dosdevices/com$local_com"
ln -sfn "$link_b" "$prefix/dosdevices/com$remote_com"
rm -f "$prefix/dosdevices/com$missing_com"

# Start the prefix's server quietly first: it becomes the session of the pseudo
# terminals, and when socat closes them it is sent a hang-up on which it prints its
# object table to whatever output it was started with.
(
    source "$cmake_dir/wine-env.sh" "$prefix"
    "$WINESERVER" -p10 </dev/null >/dev/null 2>&1
) || true

export LAMBDA10_SERIAL_LINE="$local_com:$remote_com:$missing_com"
timeout 240 "$cmake_dir/wine-run.sh" "$prefix" "$program" "$@"
rc=$?
[ $rc -eq 124 ] && echo "FAIL: the program did not finish in 240 s"
exit $rc
