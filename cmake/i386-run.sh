#!/usr/bin/env bash
# Runs the shipped 32-bit build: every i686 test program, the scripted console-host
# session and the release package's install and uninstall, under 32-bit Wine in an emulated i386 machine (qemu-system-i386, Debian's
# i386 kernel, the root from cmake/i386-root.sh with the build's output appended).
#
#   cmake/i386-run.sh <win32-build-dir> <results-dir> [program...]
#
# Without programs it runs every bin/test_*.exe of the build. The results folder gets
# one <step>.log and <step>.rc per step (prefix, regsvr32, each program, demo_session,
# package, serial_selftest),
# which cmake/i386-result.sh turns into one CTest test each. The exit status is not 0
# only when the machine itself failed: it did not boot, or it did not end its job
# within the bound (a failing program fails its own test, not this one).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd); shift
results=$1; shift
mkdir -p "$results" && results=$(cd "$results" && pwd)
say() { echo "i386-run: $*"; }

machine_timeout=${LAMBDA10_I386_TIMEOUT:-2700}   # the whole run, boot to power-off
program_timeout=${LAMBDA10_I386_PROGRAM_TIMEOUT:-420}
# The package step starts some forty Wine programs (each script from each folder of the
# table, with the registry read after each install), each a matter of seconds in the
# emulated machine and many more on a loaded computer.
package_timeout=${LAMBDA10_I386_PACKAGE_TIMEOUT:-900}

command -v qemu-system-i386 >/dev/null || { say "FAIL: qemu-system-i386 is missing (script/bootstrap installs qemu-system-x86)"; exit 1; }
command -v cpio >/dev/null || { say "FAIL: cpio is missing (script/bootstrap installs it)"; exit 1; }

cache=$("$here/i386-root.sh") || { say "FAIL: could not make the i386 root"; exit 1; }

programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  for exe in "$build"/bin/test_*.exe; do
    [ -f "$exe" ] && programs+=("$(basename "$exe" .exe)")
  done
fi
for f in bkw_d_lambda10.dll lambda10-host.exe; do
  [ -f "$build/bin/$f" ] || { say "FAIL: $build/bin/$f is missing: build the i686 tree first"; exit 1; }
done

# The job: /init, the guest script and the build's programs, as a second archive the
# kernel unpacks over the cached root.
work=$results/.machine
rm -rf "$work" "$results"/*.log "$results"/*.rc "$results/summary.txt"
mkdir -p "$work/job/job/bin"
cp "$here/i386-init.sh" "$work/job/init"
cp "$here/i386-guest.sh" "$work/job/job/guest.sh"
chmod 755 "$work/job/init"
cp "$build"/bin/*.exe "$build"/bin/*.dll "$work/job/job/bin/"
rm -f "$work"/job/job/bin/bench_*.exe
# Without their debug information the programs are a tenth of the size: a smaller
# archive is much quicker to unpack in the emulated machine.
i686-w64-mingw32-strip --strip-debug "$work"/job/job/bin/*.exe "$work"/job/job/bin/*.dll
# LAMBDA10_I386_SESSION_SCRIPT: another session script (to look at one step closely).
cp "${LAMBDA10_I386_SESSION_SCRIPT:-$here/../tools/lambda10-host/demo-session.txt}" "$work/job/job/bin/demo-session.txt"
# The settings reference test reads the user guide (LAMBDA10_USER_GUIDE, set by the guest).
cp "$here/../docs/user-guide.md" "$work/job/job/user-guide.md"
# The release package made from this build, for the step that installs it as a lab
# does, from each folder of the table the 64-bit package test uses too
# (LAMBDA10_I386_PACKAGE=0 leaves it out).
package=${LAMBDA10_I386_PACKAGE:-1}
if [ "$package" = 1 ]; then
  cp "$here/../tests/install-folders.txt" "$work/job/job/install-folders.txt"
  # Wine takes file names in other alphabets as UTF-8 only in a UTF-8 locale, and the
  # root has no locale: the job brings this machine's C.UTF-8 (Debian's, the same C
  # library as the root's).
  if [ -d /usr/lib/locale/C.utf8 ]; then
    mkdir -p "$work/job/usr/lib/locale" && cp -r /usr/lib/locale/C.utf8 "$work/job/usr/lib/locale/"
  fi
  if "$here/../script/package" --no-build --build "$build" --out "$work/dist" >"$work/package.log" 2>&1; then
    cp "$work"/dist/bkw_d_lambda10-*[0-9].zip "$work/job/job/package.zip"
  else
    say "script/package failed (the step package will fail):"; sed 's/^/  | /' "$work/package.log"
  fi
  rm -rf "$work/dist"
fi
# The serial line: the machine's third serial port is one end of a pseudo-terminal
# pair on this machine; the simulated controller answers on the other end, under
# 64-bit Wine (the 64-bit build's lambda10-sim.exe, LAMBDA10_I386_SERIAL_SIM), and the
# shipped i686 console host runs its self-test over it inside the machine.
serial_line=
socat_pid= controller_pid=
stop_serial_line() {
  # The controller first, as Ctrl-C stops it (it closes its port), then the line.
  if [ -n "$controller_pid" ]; then
    kill -INT "$controller_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$controller_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$controller_pid" 2>/dev/null
    wait "$controller_pid" 2>/dev/null
  fi
  [ -n "$socat_pid" ] && { kill "$socat_pid" 2>/dev/null; wait "$socat_pid" 2>/dev/null; }
  socat_pid= controller_pid=
  [ -n "${serial_prefix:-}" ] && rm -f "$serial_prefix/dosdevices/com$serial_com"
}
start_serial_line() {
  serial_sim=${LAMBDA10_I386_SERIAL_SIM:-$(dirname "$build")/win64/bin/lambda10-sim.exe}
  serial_prefix=${LAMBDA10_I386_SERIAL_PREFIX:-$(dirname "$serial_sim")/../wineprefix}
  serial_com=8
  if ! command -v socat >/dev/null || [ ! -f "$serial_sim" ]; then
    say "no serial line for the machine: socat or $serial_sim is missing (build the 64-bit tree)"
    return 1
  fi
  "$here/wine-prefix.sh" "$serial_prefix" >/dev/null 2>&1 || { say "no serial line: no Wine prefix $serial_prefix"; return 1; }
  rm -f "$work/line-machine" "$work/line-controller"
  socat "pty,raw,echo=0,link=$work/line-machine" "pty,raw,echo=0,link=$work/line-controller" 2>"$work/socat.log" &
  socat_pid=$!
  for _ in $(seq 50); do [ -e "$work/line-machine" ] && [ -e "$work/line-controller" ] && break; sleep 0.1; done
  [ -e "$work/line-controller" ] || { say "no serial line: socat made no pseudo terminals"; return 1; }
  ln -sfn "$work/line-controller" "$serial_prefix/dosdevices/com$serial_com"
  (
    source "$here/wine-env.sh" "$serial_prefix"
    # A server started here quietly (unless one runs): when the line closes, the server
    # holding it dumps its object table to its output, which is not the controller's.
    "$WINESERVER" -p10 </dev/null >/dev/null 2>&1
    exec "$WINE" "$serial_sim" --port "COM$serial_com" </dev/null >"$results/serial_controller.txt" 2>&1
  ) &
  controller_pid=$!
  for _ in $(seq 300); do grep -q "answers on COM" "$results/serial_controller.txt" 2>/dev/null && break; sleep 0.1; done
  grep -q "answers on COM" "$results/serial_controller.txt" 2>/dev/null ||
    { say "no serial line: the simulated controller did not start:"; cat "$results/serial_controller.txt"; return 1; }
  serial_line="-chardev serial,id=line,path=$work/line-machine -serial chardev:line"
  say "serial line: the machine's COM3 (ttyS2) <-> $(head -n1 "$results/serial_controller.txt" | sed 's/^lambda10-sim: //')"
}
trap stop_serial_line EXIT
if [ "${LAMBDA10_I386_SESSION:-1}" = 1 ]; then start_serial_line || stop_serial_line; fi

cat >"$work/job/job/job.conf" <<EOF
PROGRAMS="${programs[*]}"
SESSION=$([ "${LAMBDA10_I386_SESSION:-1}" = 1 ] && echo 1)
SERIAL=$([ -n "$serial_line" ] && echo 1)
PACKAGE=$([ "$package" = 1 ] && echo 1)
PREFIX_TIMEOUT=600
STEP_TIMEOUT=300
PROGRAM_TIMEOUT=$program_timeout
PACKAGE_TIMEOUT=$package_timeout
GUEST_WINEDEBUG="${LAMBDA10_I386_WINEDEBUG:-}"
EOF
(cd "$work/job" && find . -print0 | cpio --null -o -H newc --quiet --owner=0:0) | gzip -1 >"$work/job.cpio.gz"
cat "$cache/root.cpio.gz" "$work/job.cpio.gz" >"$work/initrd.img"
rm -rf "$work/job"

say "booting the i386 machine: ${#programs[@]} program(s), the console-host session and the package, at most ${machine_timeout}s"
say "(console: $work/console.log)"
start=$(date +%s)
timeout -k 10 "$machine_timeout" qemu-system-i386 -m 3072 -smp 2 -accel tcg,thread=multi \
  -display none -no-reboot -monitor none \
  -kernel "$cache/vmlinuz" -initrd "$work/initrd.img" \
  -append "console=ttyS0 rdinit=/init panic=1 quiet" \
  -serial "file:$work/console.log" -serial "file:$work/results.txt" $serial_line </dev/null >"$work/qemu.log" 2>&1
qrc=$?
stop_serial_line
rm -f "$work/initrd.img"
say "machine ended after $(( $(date +%s) - start ))s (qemu status $qrc)"

# The results: one log and status per step.
touch "$work/results.txt"
tr -d '\r' <"$work/results.txt" | awk -v dir="$results" '
  /^@@i386 BEGIN / { name=$3; file=dir "/" name ".log"; printf "" >file; next }
  /^@@i386 END /   { close(file); print $4 >(dir "/" $3 ".rc"); close(dir "/" $3 ".rc"); file=""; next }
  /^@@i386 /       { print; next }
  file != ""       { print >>file }'
status=0
if [ $qrc -eq 124 ] || [ $qrc -eq 137 ]; then
  say "FAIL: the machine did not end its job within ${machine_timeout}s (LAMBDA10_I386_TIMEOUT)"
  status=1
elif ! grep -q '^@@i386 DONE' "$work/results.txt"; then
  say "FAIL: the machine stopped before its job ended (qemu status $qrc)"
  status=1
fi
if [ $status -ne 0 ]; then
  say "last lines of the console:"; tail -n 30 "$work/console.log" | sed 's/^/  | /'
  [ -s "$work/qemu.log" ] && { say "qemu said:"; sed 's/^/  | /' "$work/qemu.log"; }
fi
# The summary script/test prints: each step, its status and GoogleTest's counts.
{
  echo "32-bit run: the i686 build under 32-bit Wine in the emulated i386 machine"
  # In the order the machine ran them.
  for step in $(tr -d '\r' <"$work/results.txt" | awk '/^@@i386 END / {print $3}'); do
    code=$(cat "$results/$step.rc")
    case $code in 0) verdict=passed ;; 124) verdict="TIMED OUT" ;; *) verdict="FAILED ($code)" ;; esac
    counts=$(awk '
      /^\[==========\] [0-9]+ tests? from .* ran/ { ran=$2 }
      /^\[  PASSED  \] [0-9]+ test/ { passed=$4 }
      /^\[  SKIPPED \] [0-9]+ test/ { skipped=$4 }
      END { if (ran != "") printf "%d tests: %d passed, %d skipped, %d failed", ran, passed, skipped, ran - passed - skipped }' "$results/$step.log")
    printf '  %-26s %-12s %s\n' "$step" "$verdict" "$counts"
  done
} >"$results/summary.txt"
cat "$results/summary.txt"
exit $status
