#!/usr/bin/env bash
# The release package as a lab receives it. script/package --no-build packs what the
# two builds made; the zip must carry the project's version in its name and in its
# DLL, hold exactly the files a user needs, and its SHA256SUMS must check. Then
# install.cmd and uninstall.cmd run from the unpacked folder under Wine's cmd.exe, and
# the registry is read with "reg query" before, after the install and after the
# uninstall: the ProgIDs and the class ids appear, then go again.
#
# What it cannot cover: the product DLL is 32-bit, and this machine runs only 64-bit
# Wine, which has no 32-bit regsvr32 that could load it. So the scripts run with their
# two overrides, LAMBDA10_DLL (the x86_64 build of the same driver) and
# LAMBDA10_REGSVR32 (the prefix's regsvr32); what they do with them - the admin check,
# the call, the exit code and the result in words - is the code a user runs. Which
# regsvr32 the scripts pick by themselves (SysWOW64's when it exists) is checked by a
# run without the override in a prefix that has no SysWOW64\regsvr32.exe, where they
# must pick System32's. Under Wine every program runs as administrator, so the refusal
# of a user without administrator rights is not exercised here.
# Usage: tests/package.sh BUILD_DIR VERSION (from the checkout)
set -u
build=$(realpath -- "$1")
version=$2
root=$PWD
fail=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
script/package --no-build --out "$work/dist" >"$work/package.log" 2>&1 ||
  { cat "$work/package.log"; echo "FAIL script/package"; exit 1; }
name=bkw_d_lambda10-$version
zip=$work/dist/$name.zip
check "script/package made $name.zip" '[ -f "$zip" ]'
[ -f "$zip" ] || exit 1

unzip -q "$zip" -d "$work/unpacked"
dir=$work/unpacked/$name
listing=$(cd "$dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
expected="SHA256SUMS bkw_d_lambda10.dll console-host.md "
for f in docs/images/*.png; do expected+="images/$(basename "$f") "; done
expected+="install.cmd lambda10-host.exe uninstall.cmd user-guide.md "
expected=$(tr ' ' '\n' <<<"$expected" | grep . | LC_ALL=C sort | tr '\n' ' ')
check "the zip holds exactly: $expected" '[ "$listing" = "$expected" ]'
check "SHA256SUMS checks every other file" '(cd "$dir" && sha256sum --quiet -c SHA256SUMS) &&
  [ "$(wc -l <"$dir/SHA256SUMS")" -eq "$(($(wc -w <<<"$listing") - 1))" ]'
check "the DLL is the 32-bit build" 'i686-w64-mingw32-objdump -f "$dir/bkw_d_lambda10.dll" | grep -q "file format pei-i386"'
check "the console host is the 32-bit build" 'i686-w64-mingw32-objdump -f "$dir/lambda10-host.exe" | grep -q "file format pei-i386"'
check "the DLL says version $version" 'strings -el "$dir/bkw_d_lambda10.dll" | grep -qx "$version"'
check "the batch files have CRLF line ends" 'grep -q $'"'"'\r$'"'"' "$dir/install.cmd" && ! grep -qv $'"'"'\r$'"'"' "$dir/uninstall.cmd"'

# --- install and uninstall under Wine, in a prefix of their own -------------------------
prefix=$build/wineprefix-install
"$root/cmake/wine-prefix.sh" "$prefix" || { echo "FAIL no Wine prefix"; exit 1; }
source "$root/cmake/wine-env.sh" "$prefix"
win() { "$WINE" winepath -w "$1" 2>/dev/null </dev/null; }
run_cmd() {  # run_cmd SCRIPT: runs it from the unpacked folder, prints what it said
  (cd "$dir" && "$WINE" cmd /c "$(win "$dir/$1")" </dev/null >"$work/said" 2>&1)
  local code=$?
  tr -d '\r' <"$work/said"
  return $code
}
registered() {  # whether every key of the registration is there
  local ok=0 key
  for key in 'HKCR\Lambda10.Lambda10Dev' 'HKCR\Lambda10.Lambda10CmpFilterWheel' 'HKCR\Lambda10.Lambda10CmpShutter' \
             'HKCR\CLSID\{08228558-6C0B-4234-82C6-7F3951E8FAD3}\InprocServer32'; do
    "$WINE" reg query "$key" </dev/null >/dev/null 2>&1 || ok=1
  done
  return $ok
}
unregistered() {  # whether every key of the registration is gone
  local key
  for key in 'HKCR\Lambda10.Lambda10Dev' 'HKCR\Lambda10.Lambda10CmpFilterWheel' 'HKCR\Lambda10.Lambda10CmpShutter' \
             'HKCR\CLSID\{08228558-6C0B-4234-82C6-7F3951E8FAD3}'; do
    "$WINE" reg query "$key" </dev/null >/dev/null 2>&1 && return 1
  done
  return 0
}
# A run that failed half-way may have left a registration behind.
unregistered || "$WINE" regsvr32 /u /s "$(win "$build/bin/bkw_d_lambda10.dll")" </dev/null >/dev/null 2>&1
check "before: the driver is not registered" 'unregistered'

export LAMBDA10_DLL=$(win "$build/bin/bkw_d_lambda10.dll")
export LAMBDA10_REGSVR32='C:\windows\system32\regsvr32.exe'
export WINEDEBUG=-all
out=$(run_cmd install.cmd); code=$?
echo "$out" | sed 's/^/  install.cmd: /'
all=$out$'\n'
check "install.cmd exits with 0" '[ "$code" -eq 0 ]'
check "install.cmd reports success in words" 'grep -q "^OK: the Lambda 10 / 10-2 driver is registered" <<<"$out"'
inproc=$("$WINE" reg query 'HKCR\CLSID\{08228558-6C0B-4234-82C6-7F3951E8FAD3}\InprocServer32' /ve </dev/null 2>/dev/null | tr -d '\r')
check "after install: ProgIDs and class ids are registered" 'registered'
check "after install: the device class points at the DLL it was given" 'grep -qiF "$LAMBDA10_DLL" <<<"$inproc"'

out=$(run_cmd uninstall.cmd); code=$?
echo "$out" | sed 's/^/  uninstall.cmd: /'
all+=$out$'\n'
check "uninstall.cmd exits with 0" '[ "$code" -eq 0 ]'
check "uninstall.cmd reports success in words" 'grep -q "^OK: the Lambda 10 / 10-2 driver is no longer registered" <<<"$out"'
check "after uninstall: the registration is gone" 'unregistered'

# A DLL regsvr32 cannot load: the script must say so in words, with regsvr32's code.
out=$(LAMBDA10_DLL=$(win "$dir/user-guide.md") run_cmd install.cmd); code=$?
echo "$out" | sed 's/^/  install.cmd (not a DLL): /'
all+=$out$'\n'
check "the scripts print no command interpreter errors" '! grep -qiE "recogni[sz]e|syntax|unexpected" <<<"$all"'
check "a failed registration is reported as FAILED with the code explained" \
  '[ "$code" -ne 0 ] && grep -q "^FAILED: regsvr32 ended with code $code:" <<<"$out" && grep -q "^  [A-Z]" <<<"$out"'
check "after the failed install: nothing is registered" 'unregistered'

# Without the regsvr32 override: this prefix has no SysWOW64\regsvr32.exe, so the
# script must take System32's (on 64-bit Windows it would take SysWOW64's).
unset LAMBDA10_REGSVR32
out=$(run_cmd uninstall.cmd)
check "without the override the script picks System32's regsvr32 when SysWOW64 has none" \
  'grep -qiF "with C:\windows\system32\regsvr32.exe" <<<"$out"'
exit $fail
