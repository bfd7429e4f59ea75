# The job inside the emulated i386 machine (run by /init with busybox sh; its output is
# the second serial port, which the host reads back as the results). Makes a 32-bit Wine
# prefix configured like the 64-bit test prefix, registers the i686 DLL with 32-bit
# regsvr32, runs every i686 test program and the scripted console-host session, then
# installs and uninstalls the release package.
#
# Every step is reported between two marker lines the host parses:
#   @@i386 BEGIN <step>
#   ...the step's output...
#   @@i386 END <step> <exit status>          (124: the step ran out of time)
# and the job ends with "@@i386 DONE".
. /job/job.conf
export HOME=/root WINEPREFIX=/root/prefix
export WINEDEBUG=${GUEST_WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
export WINESERVER=/usr/lib/wine/wineserver32
WINE=/usr/lib/wine/wine
# The root has no fontconfig configuration of its own: Wine's fonts are all it needs.
if [ ! -f /tmp/fonts.conf ]; then
  echo '<?xml version="1.0"?><fontconfig><dir>/usr/share/wine/fonts</dir><cachedir>/tmp/fontconfig</cachedir></fontconfig>' >/tmp/fonts.conf
fi
export FONTCONFIG_FILE=/tmp/fonts.conf
# The serial line programs skip themselves, saying why.
export LAMBDA10_USER_GUIDE="Z:\\job\\user-guide.md"
export LAMBDA10_NO_SERIAL_LINE="no serial line pair in the emulated i386 machine (the 64-bit suite runs this on a pseudo-terminal pair through tests/serial_line.sh)"
console() { echo "$*" >/dev/console; }

# step NAME SECONDS COMMAND...: runs COMMAND with a time bound, reports it.
step() {
  name=$1 secs=$2; shift 2
  console "[$(date +%T)] $name (at most ${secs}s)"
  echo "@@i386 BEGIN $name"
  timeout "$secs" "$@" </dev/null >/tmp/step.out 2>&1
  rc=$?
  # busybox timeout reports a killed command as 143 (TERM): say 124 like coreutils.
  [ $rc -eq 143 ] && rc=124
  tr -d '\r' </tmp/step.out
  [ $rc -eq 124 ] && echo "TIMEOUT: $name did not finish in ${secs}s"
  echo "@@i386 END $name $rc"
  console "[$(date +%T)] $name -> $rc"
}

make_prefix() {
  WINEDEBUG=-all $WINE wineboot -i || return 1
  reg() { WINEDEBUG=-all $WINE reg add "$@" /f >/dev/null 2>&1; }
  reg 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null
  reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d ''
  reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 0
  reg 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0
  "$WINESERVER" -k
  "$WINESERVER" -w
  # Dialogs draw with Wine's own fonts: give the prefix a copy.
  cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null
  echo "prefix ready: $(ls "$WINEPREFIX/drive_c/windows/syswow64" 2>/dev/null | wc -l) syswow64 files (0: a pure 32-bit prefix)"
  "$WINESERVER" -p
  $WINE cmd /c exit
  echo "32-bit Wine: $($WINE --version)"
}

# The module tests unregister the DLL at their end: register it again, as script/demo
# does, so the session creates the device from the registered 32-bit DLL.
session() {
  $WINE regsvr32 /s 'Z:\job\bin\bkw_d_lambda10.dll' || echo "regsvr32 failed before the session"
  $WINE ./lambda10-host.exe --set SER_BAUDRATE=19200 --script demo-session.txt
}

# The release package as a lab installs it: unpacked into "C:\Program Files (x86)\
# Lambda 10 (test)", install.cmd run there with this machine's 32-bit regsvr32 (no
# overrides), the packaged console host against the DLL it registered, uninstall.cmd,
# and the registry read before, between and after; then the same scripts in a copy of
# the folder without the DLL, where they must fail in words with a non-zero status.
# Each check prints "ok" or "FAIL"; the step fails when any check does.
package() {
  started=$(date +%s)
  failed=0
  check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; failed=$((failed + 1)); fi; }
  [ -f /job/package.zip ] || { echo "FAIL no package in the job (script/package failed on the host)"; return 1; }
  programs="$WINEPREFIX/drive_c/Program Files (x86)"
  dir="$programs/Lambda 10 (test)" nodll="$programs/Lambda 10 (no DLL)"
  win_dir='C:\Program Files (x86)\Lambda 10 (test)' win_nodll='C:\Program Files (x86)\Lambda 10 (no DLL)'
  rm -rf /tmp/unpacked "$dir" "$nodll" && mkdir -p /tmp/unpacked "$programs"
  unzip -q /job/package.zip -d /tmp/unpacked || { echo "FAIL the package does not unpack"; return 1; }
  mv /tmp/unpacked/bkw_d_lambda10-* "$dir"
  cp -r "$dir" "$nodll" && rm "$nodll/bkw_d_lambda10.dll"
  echo "unpacked: $(ls "$dir" | tr '\n' ' ')"
  # The module tests and the session registered the build's own DLL: start clean.
  $WINE regsvr32 /u /s 'Z:\job\bin\bkw_d_lambda10.dll' 2>/dev/null
  clsid='HKCR\CLSID\{08228558-6C0B-4234-82C6-7F3951E8FAD3}\InprocServer32'
  inproc() { $WINE reg query "$clsid" /ve 2>/dev/null | tr -d '\r' | grep -i 'REG_SZ'; }
  progid() { $WINE reg query 'HKCR\Lambda10.Lambda10Dev\CLSID' /ve >/dev/null 2>&1; }
  check "before: the driver is not registered" '! progid && [ -z "$(inproc)" ]'
  # Run as Explorer's "Run as administrator" does: from System32, the script by its
  # full path (handed over in a variable: cmd /c drops the quotes of a path it is
  # given directly).
  run() {  # run FOLDER SCRIPT: runs FOLDER\SCRIPT /quiet, prints what it said
    (cd "$WINEPREFIX/drive_c/windows/system32" && R="\"$1\\$2\" /quiet" $WINE cmd /c %R% >/tmp/said 2>&1)
    code=$?
    tr -d '\r' </tmp/said | sed "s/^/  $2: /"
    return $code
  }
  run "$win_dir" install.cmd; code=$?
  check "install.cmd exits with 0 and says OK" '[ $code -eq 0 ] && grep -q "OK: the Lambda 10 / 10-2 driver is registered" /tmp/said'
  check "install.cmd used the 32-bit regsvr32 of System32" 'grep -qiF "with C:\\windows\\system32\\regsvr32.exe" /tmp/said'
  check "after install: the device class is registered to the DLL in Program Files (x86)" \
    'progid && inproc | grep -qiF "$win_dir\\bkw_d_lambda10.dll"'
  (cd "$dir" && $WINE ./lambda10-host.exe "move A 5" "open A" state >/tmp/host.out 2>&1); code=$?
  tr -d '\r' </tmp/host.out | head -4 | sed 's/^/  lambda10-host.exe: /'
  check "the packaged console host runs the registered DLL (exit status $code)" \
    '[ $code -eq 0 ] && head -5 /tmp/host.out | grep -qi "registered" && head -5 /tmp/host.out | grep -qiF "$win_dir\\bkw_d_lambda10.dll"'
  run "$win_dir" uninstall.cmd; code=$?
  check "uninstall.cmd exits with 0 and says OK" '[ $code -eq 0 ] && grep -q "OK: the Lambda 10 / 10-2 driver is no longer registered" /tmp/said'
  check "after uninstall: the registration is gone" '! progid && [ -z "$(inproc)" ]'
  for script in install.cmd uninstall.cmd; do
    run "$win_nodll" $script; code=$?
    check "$script beside no DLL fails with status 3, naming the missing file" \
      '[ $code -eq 3 ] && grep -q "FAILED: the driver is not there:" /tmp/said && grep -qiF "  $win_nodll\\bkw_d_lambda10.dll" /tmp/said &&
       ! grep -qiE "recogni[sz]e|syntax" /tmp/said'
  done
  check "after the failures: nothing is registered" '! progid && [ -z "$(inproc)" ]'
  echo "package step: $(( $(date +%s) - started ))s"
  return $failed
}

# The shipped console host and DLL on a real serial line: the machine's third serial
# port (ttyS2, COM3 here) leads to a simulated controller on the host, which echoes
# each byte and reports each command done. The self-test must pass, confirmed by it.
serial_selftest() {
  ln -sfn /dev/ttyS2 "$WINEPREFIX/dosdevices/com3"
  $WINE regsvr32 /s 'Z:\job\bin\bkw_d_lambda10.dll' || echo "regsvr32 failed before the self-test"
  # The emulated machine's own delays on the line (a tenth of a second and more on a
  # loaded computer) are its, not the controller's: what counts here is that it answered.
  $WINE ./lambda10-host.exe --port COM3 --no-emulation --margin 1000 --selftest
}

# "sh guest.sh call FUNCTION": one of the functions above, so a step can bound it.
if [ "$1" = call ]; then
  shift
  "$@"
  exit $?
fi

echo "@@i386 MACHINE $(uname -m) $(uname -r)"
cd /job/bin || exit 1
step prefix "$PREFIX_TIMEOUT" sh /job/guest.sh call make_prefix
step regsvr32 "$STEP_TIMEOUT" $WINE regsvr32 /s 'Z:\job\bin\bkw_d_lambda10.dll'
for program in $PROGRAMS; do
  step "$program" "$PROGRAM_TIMEOUT" $WINE "./$program.exe" --gtest_brief=1
done
[ -n "$SESSION" ] && step demo_session "$PROGRAM_TIMEOUT" sh /job/guest.sh call session
[ -n "$PACKAGE" ] && step package "$PROGRAM_TIMEOUT" sh /job/guest.sh call package
[ -n "$SERIAL" ] && step serial_selftest "$PROGRAM_TIMEOUT" sh /job/guest.sh call serial_selftest
"$WINESERVER" -k 2>/dev/null
echo "@@i386 DONE"
