#!/usr/bin/env bash
# One step of the 32-bit run (cmake/i386-run.sh) as a CTest test: prints what the step
# printed in the emulated i386 machine and passes when it passed there.
#
#   cmake/i386-result.sh <results-dir> <step>
#
# The console-host session also has to end with a clean clean-up check.
set -u
results=$1 step=$2
log=$results/$step.log rcfile=$results/$step.rc
if [ ! -f "$rcfile" ]; then
  echo "FAIL: $step did not run in the i386 machine (see the test i386_machine: the machine failed or ended early)"
  [ -f "$log" ] && { echo "--- its output so far:"; cat "$log"; }
  exit 1
fi
rc=$(cat "$rcfile")
echo "i686 $step under 32-bit Wine in the emulated i386 machine: exit status $rc"
cat "$log"
case $rc in
  0) ;;
  124) echo "FAIL: $step did not finish within its bound in the i386 machine"; exit 1 ;;
  *) echo "FAIL: $step ended with status $rc in the i386 machine"; exit 1 ;;
esac
fail=0
# need PATTERN WHY: the step's output must hold PATTERN.
need() { grep -q "$1" "$log" || { echo "FAIL: $2"; fail=1; }; }
if [ "$step" = demo_session ]; then
  need "Clean-up: the registered DLL holds no object any more - clean \\[DllCanUnloadNow" \
    "the session did not load the registered 32-bit DLL or left driver objects alive"
  need "Clean-up: nothing of this program is left alive - clean" "the session did not end with a clean clean-up check"
fi
if [ "$step" = serial_selftest ]; then
  need "Device: created through COM by ProgID" "the self-test did not use the registered 32-bit DLL"
  need "Self-test: PASS - all .* steps passed; confirmed by the controller" \
    "the self-test did not pass confirmed by the controller's echoes and carriage returns"
fi
exit $fail
