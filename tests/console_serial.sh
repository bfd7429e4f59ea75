#!/usr/bin/env bash
# The console host end to end on a real serial line: tests/serial_line.sh makes the
# pseudo-terminal pair and maps it to the prefix's COM ports, then the test program
# runs lambda10-host on one end with a simulated controller on the other.
#
#   tests/console_serial.sh [build-dir]        (default build/win64)
#
# Needs the lambda10-host and test_serial_line_console targets built. CTest runs the
# same program through the harness as serial_line_console_pty.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/win64}
exec "$here/serial_line.sh" "$build" "$build/bin/test_serial_line_console.exe" --gtest_brief=1
