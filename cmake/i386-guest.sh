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

# The release package as a lab installs it, from every folder of install-folders.txt
# (the table tests/package.sh runs under 64-bit Wine: names with spaces, brackets, "&",
# "^", "!", "%", other alphabets, and the network share \\localhost\lambda10), each under
# C:\ or on the share: install.cmd run there with this machine's 32-bit regsvr32 (no
# overrides), the class read back from the registry, then uninstall.cmd; in the first
# folder also the ProgID and the packaged console host against the DLL it registered.
# On the share, Wine's loader names the DLL "UNC\server\share\..." (Windows:
# \\server\share\...), so the driver registers a path that does not exist and its type
# library does not load (regsvr32's code 5): there the scripts must hand regsvr32 the
# share path and pass its answer on (status 4). Then both scripts in a copy of the
# first folder without the DLL, where they must fail in words with status 3, and the
# registry must hold nothing of the driver. Every Wine program started here costs
# seconds in the emulated machine, so the registry is read once for each install and
# once at the end (tests/package.sh reads it after every run). Each check prints "ok"
# or "FAIL"; the step fails when any check does.
package() {
  started=$(date +%s)
  failed=0
  check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; failed=$((failed + 1)); fi; }
  [ -f /job/package.zip ] || { echo "FAIL no package in the job (script/package failed on the host)"; return 1; }
  # Folder names in other alphabets reach Wine as UTF-8 (the job brings the locale).
  export LANG=C.UTF-8
  rm -rf /tmp/unpacked /tmp/share && mkdir -p /tmp/unpacked /tmp/share "$WINEPREFIX/dosdevices/unc/localhost"
  unzip -q /job/package.zip -d /tmp/unpacked || { echo "FAIL the package does not unpack"; return 1; }
  pkg=$(echo /tmp/unpacked/bkw_d_lambda10-*)
  echo "unpacked: $(ls "$pkg" | tr '\n' ' ')"
  ln -sfn /tmp/share "$WINEPREFIX/dosdevices/unc/localhost/lambda10"
  clsid='HKCR\CLSID\{08228558-6C0B-4234-82C6-7F3951E8FAD3}\InprocServer32'
  # cmd.exe and reg.exe print in the console's code page, where other letters become
  # "?" or bytes of their own: texts are compared with each run of them as one "?".
  norm() { tr -c '\n -~' '?' | tr -s '?'; }
  inproc() { $WINE reg query "$clsid" /ve 2>/dev/null | tr -d '\r' | grep -i 'REG_SZ'; }
  registered_to() { inproc | norm | grep -qiF "$(printf '%s\n' "$1" | norm)"; }
  # handed DLL: whether the script said it hands regsvr32 that DLL; wine_unc: whether,
  # on the share, it passed regsvr32's code 5 on as status 4
  handed() { norm </tmp/said | grep -qiF "registering \"$(printf '%s\n' "$1" | norm)\""; }
  wine_unc() { [ -n "$share" ] && [ $code -eq 4 ] && grep -q "FAILED: regsvr32 ended with code 5:" /tmp/said; }
  progid() { $WINE reg query 'HKCR\Lambda10.Lambda10Dev\CLSID' /ve >/dev/null 2>&1; }
  # Run as Explorer's "Run as administrator" does: from System32, the script by its
  # full path (handed over in a variable: cmd /c drops the quotes of a path it is
  # given directly).
  run() {  # run FOLDER SCRIPT: runs FOLDER\SCRIPT /quiet, prints what it said
    (cd "$WINEPREFIX/drive_c/windows/system32" && R="\"$1\\$2\" /quiet" $WINE cmd /c %R% >/tmp/said 2>&1)
    code=$?
    tr -d '\r' </tmp/said | sed "s/^/  $2: /"
    return $code
  }
  first=
  while IFS= read -r row; do
    case $row in ''|'#'*) continue ;; esac
    row_started=$(date +%s)
    name=${row#share:}
    winname=$(printf '%s\n' "$name" | tr '/' '\\')
    share=
    if [ "$name" != "$row" ]; then
      unix="/tmp/share/$name" folder="\\\\localhost\\lambda10\\$winname" share=1
    else
      unix="$WINEPREFIX/drive_c/$name" folder="C:\\$winname"
    fi
    rm -rf "$unix" && mkdir -p "$unix" && cp -r "$pkg/." "$unix/"
    dll="$folder\\bkw_d_lambda10.dll"
    # Wine's cmd loses a "%" in the script's path: the scripts take the short name then.
    case $name in *%*) dll="$($WINE winepath -s "$folder" 2>/dev/null | tr -d '\r')\\bkw_d_lambda10.dll" ;; esac
    echo "$name:"
    run "$folder" install.cmd; code=$?
    outcome="the class is registered to it"
    [ -n "$share" ] && outcome="registered, or Wine's code 5 passed on"
    check "$name: install.cmd hands regsvr32 $dll, exits with $code: $outcome" \
      'handed "$dll" && { { [ $code -eq 0 ] && grep -q "OK: the Lambda 10 / 10-2 driver is registered" /tmp/said && registered_to "$dll"; } || wine_unc; }'
    if [ -z "$first" ]; then
      first=$unix win_first=$folder
      check "install.cmd used the 32-bit regsvr32 of System32" 'grep -qiF "with \"C:\\windows\\system32\\regsvr32.exe\"" /tmp/said'
      check "the ProgID is registered" 'progid'
      (cd "$unix" && $WINE ./lambda10-host.exe "move A 5" "open A" state >/tmp/host.out 2>&1); code=$?
      tr -d '\r' </tmp/host.out | head -4 | sed 's/^/  lambda10-host.exe: /'
      check "the packaged console host runs the registered DLL (exit status $code)" \
        '[ $code -eq 0 ] && head -5 /tmp/host.out | grep -qi "registered" && head -5 /tmp/host.out | norm | grep -qiF "$(printf "%s\n" "$dll" | norm)"'
    fi
    run "$folder" uninstall.cmd; code=$?
    check "$name: uninstall.cmd hands regsvr32 the same DLL, exits with $code" \
      'handed "$dll" && { { [ $code -eq 0 ] && grep -q "OK: the Lambda 10 / 10-2 driver is no longer registered" /tmp/said; } || wine_unc; }'
    echo "  ($(( $(date +%s) - row_started ))s)"
  done </job/install-folders.txt
  nodll="$first (no DLL)" win_nodll="$win_first (no DLL)"
  rm -rf "$nodll" && cp -r "$first" "$nodll" && rm "$nodll/bkw_d_lambda10.dll"
  for script in install.cmd uninstall.cmd; do
    run "$win_nodll" $script; code=$?
    check "$script beside no DLL fails with status 3, naming the missing file" \
      '[ $code -eq 3 ] && grep -q "FAILED: the driver is not there:" /tmp/said &&
       norm </tmp/said | grep -qiF "  \"$(printf "%s\n" "$win_nodll" | norm)\\bkw_d_lambda10.dll\"" &&
       ! grep -qiE "recogni[sz]e|syntax" /tmp/said'
  done
  check "at the end: nothing of the driver is registered" '! progid && [ -z "$(inproc)" ]'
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
[ -n "$PACKAGE" ] && step package "${PACKAGE_TIMEOUT:-$PROGRAM_TIMEOUT}" sh /job/guest.sh call package
[ -n "$SERIAL" ] && step serial_selftest "$PROGRAM_TIMEOUT" sh /job/guest.sh call serial_selftest
"$WINESERVER" -k 2>/dev/null
echo "@@i386 DONE"
