#!/usr/bin/env bash
# The release package as a lab receives it. script/package --no-build packs what the
# two builds made. The zip must carry the project's version in its name and in both
# binaries, hold exactly the files a user needs, with stripped binaries whose debug
# information is in the symbols archive, HTML guides whose every link and picture
# resolves inside the package, and a SHA256SUMS that checks. Then install.cmd and
# uninstall.cmd run under Wine's cmd.exe from a folder whose name has spaces, brackets,
# "&" and a non-ASCII letter, started from another working folder; the registry is read
# before, after the install and after the uninstall. Their error branches run from a
# copy of that folder without the DLL, and with a file that is not a DLL.
#
# What it cannot cover: the product DLL is 32-bit, and this machine runs only 64-bit
# Wine, which has no 32-bit regsvr32 that could load it. So the scripts run with their
# two overrides, LAMBDA10_DLL (the x86_64 build of the same driver) and
# LAMBDA10_REGSVR32 (the prefix's regsvr32); what they do with them - the checks, the
# call, the exit code and the result in words - is the code a user runs. The emulated
# i386 machine runs the package for real (cmake/i386-guest.sh, step "package"). Under
# Wine every program runs as administrator, so the refusal of a user without
# administrator rights is not exercised.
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
symzip=$work/dist/$name-symbols.zip
check "script/package made $name.zip and $name-symbols.zip" '[ -f "$zip" ] && [ -f "$symzip" ]'
[ -f "$zip" ] && [ -f "$symzip" ] || exit 1

unzip -q "$zip" -d "$work/unpacked"
unzip -q "$symzip" -d "$work/unpacked"
dir=$work/unpacked/$name
syms=$work/unpacked/$name-symbols
listing=$(cd "$dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
expected="CHANGES.html LICENSE.txt SHA256SUMS THIRD-PARTY-NOTICES.txt bkw_d_lambda10.dll console-host.html "
for f in docs/images/*.png; do expected+="images/$(basename "$f") "; done
expected+="install.cmd lambda10-host.exe uninstall.cmd user-guide.html "
expected=$(tr ' ' '\n' <<<"$expected" | grep . | LC_ALL=C sort | tr '\n' ' ')
check "the zip holds exactly: $expected" '[ "$listing" = "$expected" ]'
check "SHA256SUMS checks every other file" '(cd "$dir" && sha256sum --quiet -c SHA256SUMS) &&
  [ "$(wc -l <"$dir/SHA256SUMS")" -eq "$(($(wc -w <<<"$listing") - 1))" ]'
check "the batch files and the texts have CRLF line ends" \
  '! grep -qv $'"'"'\r$'"'"' "$dir/install.cmd" "$dir/uninstall.cmd" "$dir/LICENSE.txt" "$dir/THIRD-PARTY-NOTICES.txt"'

# --- the binaries: 32-bit, versioned, described, stripped, their symbols kept ----------
objdump=i686-w64-mingw32-objdump
# version_value FILE NAME: a value of the file's version block (the text after its name).
version_value() { strings -el "$1" | awk -v name="$2" 'prev == name {print; exit} {prev = $0}'; }
for f in bkw_d_lambda10.dll lambda10-host.exe; do
  bin=$dir/$f dbg=$syms/$f.debug
  check "$f is a 32-bit image carrying version $version" \
    '$objdump -f "$bin" | grep -q "file format pei-i386" && strings -el "$bin" | grep -qx "$version"'
  check "$f names the company and the copyright" \
    '[ "$(version_value "$bin" CompanyName)" = "Lambda10 driver project" ] &&
     version_value "$bin" LegalCopyright | grep -q "^Copyright (C) .* MIT licence"'
  sections=$($objdump -h "$bin" | awk '$1 ~ /^[0-9]+$/ {print $2}' | tr '\n' ' ')
  check "$f is stripped and links to $f.debug ($sections)" \
    '! grep -q "\.debug_" <<<"$sections" && grep -q "\.gnu_debuglink" <<<"$sections" &&
     strings -a "$bin" | grep -qx "$f.debug"'
  # A crash report gives an address: the .debug file must turn one in the shipped file
  # into a source line (the entry point; for the DLL also an export of our own code).
  entry=$($objdump -f "$bin" | awk '/start address/ {print $3}')
  check "$f.debug turns the entry point $entry into a source line" \
    '[ -f "$dbg" ] && i686-w64-mingw32-addr2line -e "$dbg" "$entry" | grep -qE "\.(c|cpp|h):[0-9]+"'
  check "$f and $f.debug carry one build id" \
    'id=$($objdump -p "$bin" | grep -o "signature [0-9a-f]*" | head -1) && [ -n "$id" ] &&
     [ "$id" = "$($objdump -p "$dbg" 2>/dev/null | grep -o "signature [0-9a-f]*" | head -1)" ]'
  echo "     $f: $(stat -c %s "$bin") bytes shipped, $(stat -c %s "$dbg") bytes of debug information"
done
headers=$($objdump -p "$dir/bkw_d_lambda10.dll")
base=$(awk '/^ImageBase/ {print $2}' <<<"$headers")
index=$(sed -n 's/^\s*\[ *\([0-9]*\)\] DllGetClassObject$/\1/p' <<<"$headers")
rva=$(sed -n "s/^\s*\[ *$index\] +base\[ *[0-9]*\] \([0-9a-f]*\) Export RVA/\1/p" <<<"$headers")
address=$(printf '0x%x' $((0x${base:-0} + 0x${rva:-0})))
check "bkw_d_lambda10.dll.debug places DllGetClassObject ($address) in src/module/DllMain.cpp" \
  'i686-w64-mingw32-addr2line -e "$syms/bkw_d_lambda10.dll.debug" "$address" | grep -q "src/module/DllMain\.cpp:[0-9]"'
check "the console host's version block describes the console host, not the driver" \
  '[ "$(version_value "$dir/lambda10-host.exe" OriginalFilename)" = lambda10-host.exe ] &&
   [ "$(version_value "$dir/lambda10-host.exe" FileDescription)" = "Lambda10 / Lambda10-2 console host" ] &&
   [ "$(version_value "$dir/bkw_d_lambda10.dll" OriginalFilename)" = bkw_d_lambda10.dll ]'

# --- the guides: HTML for a Windows user, every link and picture inside the package ----
for page in user-guide.html console-host.html CHANGES.html; do
  targets=$(grep -oE '(href|src)="[^"]*"' "$dir/$page" | sed -E 's/^(href|src)="//; s/"$//' | sort -u)
  bad=""
  for t in $targets; do
    file=${t%%#*} anchor=""
    [ "$file" != "$t" ] && anchor=${t#*#}
    [ -z "$file" ] && file=$page
    case $file in
      http://*|https://*|mailto:*|*..*|/*) bad+=" $t" ; continue ;;   # nothing outside the package
    esac
    if [ ! -f "$dir/$file" ]; then bad+=" $t"; continue; fi
    [ -n "$anchor" ] && ! grep -q "id=\"$anchor\"" "$dir/$file" && bad+=" $t"
  done
  check "$page: every link and picture resolves inside the package ($(wc -w <<<"$targets") targets)${bad:+; not:$bad}" '[ -z "$bad" ]'
done
check "the user guide shows its four pictures" '[ "$(grep -c "<img src=\"images/" "$dir/user-guide.html")" -eq 4 ]'
check "the guides hold no developer paths (script/, build/, tests/, cmake/) and no Markdown links" \
  '! grep -hoE "(script|build|tests|cmake)/[a-z]|\.md[#\"]" "$dir"/*.html'

# --- install and uninstall under Wine, in a prefix of their own -------------------------
prefix=$build/wineprefix-install
"$root/cmake/wine-prefix.sh" "$prefix" || { echo "FAIL no Wine prefix"; exit 1; }
source "$root/cmake/wine-env.sh" "$prefix"
export WINEDEBUG=-all
# One server for the whole test (as script/test keeps one for the suite): started on
# demand, Wine's server exits a few seconds after its last process, and a program
# started just then under a busy machine's delays met a server on its way out.
"$WINESERVER" -p
trap '"$WINESERVER" -k 2>/dev/null; rm -rf "$work"' EXIT
"$WINE" cmd /c exit </dev/null >/dev/null 2>&1
# A Unix path as Windows programs see it: Wine's drive Z: is the root (one Wine
# process fewer for every path, each a chance for a busy machine to stumble).
win() { local path; path=$(realpath -m -- "$1"); printf 'Z:%s\n' "${path//\//\\}"; }

# The folder a lab might choose, and the working folder Explorer's "Run as
# administrator" gives (System32).
odd="$work/Program Files (x86)/Lambda 10 (Tést & Co)"
mkdir -p "$odd"
cp -r "$dir/." "$odd/"
missing="$work/Program Files (x86)/Lambda 10 (no DLL & Ünï)"
cp -r "$dir" "$missing" && rm "$missing/bkw_d_lambda10.dll"
system32=$prefix/drive_c/windows/system32
# run_cmd FOLDER SCRIPT [ARG]: runs the script from System32 and prints what it said.
# The command reaches cmd.exe through a variable: cmd /c drops the quotes around a
# path it is handed directly, and then stops at its "&".
run_cmd() {
  local folder=$1 script=$2; shift 2
  local run="\"$(win "$folder/$script")\"${1:+ $1}"
  (cd "$system32" && LAMBDA10_RUN=$run "$WINE" cmd /c %LAMBDA10_RUN% </dev/null >"$work/said" 2>&1)
  local code=$?
  tr -d '\r' <"$work/said"
  [ -s "$work/said" ] || echo "(no output at all; exit status $code)"
  return $code
}
# cmd.exe prints in the console's code page: compare texts with other letters as "?".
ascii() { LC_ALL=C sed 's/[\x80-\xff]\+/?/g'; }
keys=('HKCR\Lambda10.Lambda10Dev' 'HKCR\Lambda10.Lambda10CmpFilterWheel' 'HKCR\Lambda10.Lambda10CmpShutter'
      'HKCR\CLSID\{08228558-6C0B-4234-82C6-7F3951E8FAD3}\InprocServer32')
registered() {  # whether every key of the registration is there
  local key
  for key in "${keys[@]}"; do "$WINE" reg query "$key" </dev/null >/dev/null 2>&1 || return 1; done
}
unregistered() {  # whether every key of the registration is gone
  local key
  for key in "${keys[@]}"; do ! "$WINE" reg query "$key" </dev/null >/dev/null 2>&1 || return 1; done
}
# A run that failed half-way may have left a registration behind.
unregistered || "$WINE" regsvr32 /u /s "$(win "$build/bin/bkw_d_lambda10.dll")" </dev/null >/dev/null 2>&1
check "before: the driver is not registered" 'unregistered'

export LAMBDA10_DLL=$(win "$build/bin/bkw_d_lambda10.dll")
export LAMBDA10_REGSVR32='C:\windows\system32\regsvr32.exe'
out=$(run_cmd "$odd" install.cmd /quiet); code=$?
echo "$out" | sed 's/^/  install.cmd: /'
all=$out$'\n'
check "install.cmd exits with 0 and reports success in words" \
  '[ "$code" -eq 0 ] && grep -q "^OK: the Lambda 10 / 10-2 driver is registered" <<<"$out"'
inproc=$("$WINE" reg query "${keys[3]}" /ve </dev/null 2>/dev/null | tr -d '\r')
check "after install: ProgIDs and class ids are registered, pointing at the DLL it was given" \
  'registered && grep -qiF "$LAMBDA10_DLL" <<<"$inproc"'

out=$(run_cmd "$odd" uninstall.cmd /quiet); code=$?
echo "$out" | sed 's/^/  uninstall.cmd: /'
all+=$out$'\n'
check "uninstall.cmd exits with 0 and reports success in words" \
  '[ "$code" -eq 0 ] && grep -q "^OK: the Lambda 10 / 10-2 driver is no longer registered" <<<"$out"'
check "after uninstall: the registration is gone" 'unregistered'

# The error branches, from a folder with brackets: each must say FAILED in words and
# end with a non-zero status, and none may let cmd.exe stumble over the path.
unset LAMBDA10_DLL
for script in install.cmd uninstall.cmd; do
  out=$(run_cmd "$missing" "$script" /quiet); code=$?
  echo "$out" | sed "s/^/  $script (no DLL): /"
  all+=$out$'\n'
  check "$script beside no DLL fails with status 3, naming the whole path" \
    '[ "$code" -eq 3 ] && grep -q "^FAILED: the driver is not there:" <<<"$out" &&
     grep -qF "  $(win "$missing" | ascii)\\bkw_d_lambda10.dll" < <(ascii <<<"$out")'
done
out=$(LAMBDA10_DLL=$(win "$odd/user-guide.html") run_cmd "$odd" install.cmd /quiet); code=$?
echo "$out" | sed 's/^/  install.cmd (not a DLL): /'
all+=$out$'\n'
check "a failed registration is reported as FAILED with regsvr32's code explained" \
  '[ "$code" -ne 0 ] && grep -q "^FAILED: regsvr32 ended with code $code:" <<<"$out" && grep -q "^  [A-Z]" <<<"$out"'
check "after the failed installs: nothing is registered" 'unregistered'
check "the scripts print no command interpreter errors" '! grep -qiE "recogni[sz]e|syntax|unexpected|not found" <<<"$all"'

# Started from Explorer the window must stay until a key is pressed; with /quiet, or
# typed into a console, it must not wait. Explorer runs: cmd.exe /c ""<script>" "
explorer="C:\\windows\\system32\\cmd.exe /c \"\"$(win "$missing")\\install.cmd\" \""
# Wine's cmd.exe has no CMDCMDLINE of its own: the variable stands in for it.
out=$(CMDCMDLINE=$explorer run_cmd "$missing" install.cmd); code=$?
check "started from Explorer, it waits for a key before the window closes (status still $code)" \
  '[ "$code" -eq 3 ] && grep -qi "press any key" <<<"$out"'
out=$(CMDCMDLINE=$explorer run_cmd "$missing" install.cmd /quiet)
check "with /quiet it does not wait" '! grep -qi "press any key" <<<"$out"'
out=$(CMDCMDLINE='C:\windows\system32\cmd.exe' run_cmd "$missing" install.cmd)
check "typed into a console it does not wait" '! grep -qi "press any key" <<<"$out"'

# Without the regsvr32 override: this prefix has no SysWOW64\regsvr32.exe, so the
# script must take System32's (on 64-bit Windows it would take SysWOW64's).
unset LAMBDA10_REGSVR32
out=$(LAMBDA10_DLL=$(win "$odd/user-guide.html") run_cmd "$odd" install.cmd /quiet)
check "without the override the script picks System32's regsvr32 when SysWOW64 has none" \
  'grep -qiF "with C:\windows\system32\regsvr32.exe" <<<"$out"'
exit $fail
