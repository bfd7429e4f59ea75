#!/usr/bin/env bash
# The release package as a lab receives it. script/package --no-build packs what the
# two builds made. The zip must carry the project's version in its name and in both
# binaries, hold exactly the files a user needs, with stripped binaries whose debug
# information is in the symbols archive, HTML guides whose every link and picture
# resolves inside the package, and a SHA256SUMS that checks. Then install.cmd and
# uninstall.cmd run under Wine's cmd.exe, started as Explorer's "Run as administrator"
# starts them (from System32, the script by its full path), from every folder of
# tests/install-folders.txt: names with spaces, brackets, "&", "^", "!", "%", other
# alphabets, and a network share. The registry is read after each install and each
# uninstall. Each failure must give its own exit status: no DLL, a damaged DLL, no
# administrator rights.
#
# What it cannot cover: the product DLL is 32-bit, and this machine runs only 64-bit
# Wine, which has no 32-bit regsvr32 that could load it. So each folder holds the
# x86_64 build of the same driver under the DLL's name, and the scripts take the
# prefix's own (64-bit) regsvr32 from System32, as they do on 32-bit Windows. The
# emulated i386 machine runs the package for real (cmake/i386-guest.sh, step
# "package"). A missing regsvr32.exe (status 9009) is not tried.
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
check "the user guide shows every picture of the package" \
  '[ "$(grep -oE "<img src=\"images/[^\"]*\"" "$dir/user-guide.html" | sort -u | wc -l)" -eq "$(ls "$dir"/images/*.png | wc -l)" ]'
check "the guides hold no developer paths (script/, build/, tests/, cmake/) and no Markdown links" \
  '! grep -hoE "(script|build|tests|cmake)/[a-z]|\.md[#\"]" "$dir"/*.html'

# --- install and uninstall under Wine, in a prefix of their own -------------------------
prefix=$build/wineprefix-install
"$root/cmake/wine-prefix.sh" "$prefix" || { echo "FAIL no Wine prefix"; exit 1; }
source "$root/cmake/wine-env.sh" "$prefix"
export WINEDEBUG=-all
# The network share \\localhost\lambda10: Wine reaches \\server\share through the
# prefix's dosdevices/unc/server/share.
unc=$prefix/dosdevices/unc/localhost/lambda10
mkdir -p "$(dirname "$unc")" "$work/share"
ln -sfn "$work/share" "$unc"
# One server for the whole test (as script/test keeps one for the suite): started on
# demand, Wine's server exits a few seconds after its last process, and a program
# started just then under a busy machine's delays met a server on its way out.
"$WINESERVER" -p
trap '"$WINESERVER" -k 2>/dev/null; rm -f "$unc"; rm -rf "$work"' EXIT
"$WINE" cmd /c exit </dev/null >/dev/null 2>&1
# A Unix path as Windows programs see it: Wine's drive Z: is the root (one Wine
# process fewer for every path, each a chance for a busy machine to stumble).
win() { local path; path=$(realpath -m -- "$1"); printf 'Z:%s\n' "${path//\//\\}"; }

system32=$prefix/drive_c/windows/system32
# run_cmd FOLDER SCRIPT [ARG]: runs FOLDER\SCRIPT (a Windows path) as Explorer's "Run as
# administrator" does, from System32 (or from the Unix folder $cwd), and prints what it
# said. The command reaches cmd.exe through a variable: cmd /c drops the quotes around
# a path it is handed directly, and then stops at its "&".
run_cmd() {
  local folder=$1 script=$2; shift 2
  local run="\"$folder\\$script\"${1:+ $1}"
  (cd "${cwd:-$system32}" && LAMBDA10_RUN=$run "$WINE" cmd /c %LAMBDA10_RUN% </dev/null >"$work/said" 2>&1)
  local code=$?
  tr -d '\r' <"$work/said"
  [ -s "$work/said" ] || echo "(no output at all; exit status $code)"
  return $code
}
# cmd.exe prints in the console's code page, where other letters become "?" or bytes
# of their own: compare texts with each run of them as one "?".
ascii() { LC_ALL=C sed 's/[?\x80-\xff]\+/?/g'; }
clsid='HKCR\CLSID\{08228558-6C0B-4234-82C6-7F3951E8FAD3}'
keys=('HKCR\Lambda10.Lambda10Dev' 'HKCR\Lambda10.Lambda10CmpFilterWheel' 'HKCR\Lambda10.Lambda10CmpShutter'
      "$clsid\\InprocServer32")
registered() {  # whether every key of the registration is there
  local key
  for key in "${keys[@]}"; do "$WINE" reg query "$key" </dev/null >/dev/null 2>&1 || return 1; done
}
# The DLL the class is registered to, letter for letter (reg export writes UTF-16,
# where the console would turn other alphabets into "?"); nothing when it is not.
inproc_server() {
  rm -f "$work/clsid.reg"
  "$WINE" reg export "${keys[3]}" "$(win "$work/clsid.reg")" /y </dev/null >/dev/null 2>&1 || return 0
  iconv -f UTF-16 -t UTF-8 "$work/clsid.reg" | tr -d '\r' | sed -n 's/^@="\(.*\)"$/\1/p' | sed 's/\\\\/\\/g'
}
# A run that failed half-way may have left a registration behind.
[ -z "$(inproc_server)" ] || "$WINE" regsvr32 /u /s "$(win "$build/bin/bkw_d_lambda10.dll")" </dev/null >/dev/null 2>&1
check "before: the driver is not registered" '[ -z "$(inproc_server)" ]'
all=""

# Every folder of tests/install-folders.txt, as a lab would unpack the package there:
# install.cmd must hand regsvr32 the DLL in that folder and register it, uninstall.cmd
# remove the registration again. This machine's Wine is 64-bit, with no 32-bit regsvr32
# that could load the shipped DLL: the x86_64 build of the same driver takes its place
# under its name (the emulated i386 machine runs the same table with the shipped DLL).
# Wine gets in the way twice. Its cmd loses a "%" in the script's path: the scripts take
# the folder's short name then. And its loader names a DLL loaded from \\server\share\...
# "UNC\server\share\..." (Windows: \\server\share\...), so from the share the driver
# registers a path that does not exist and its type library does not load, which
# regsvr32 answers with code 5: there the scripts' part is what is checked, the DLL
# found on the share and handed over by that path, and regsvr32's answer passed on.
indent() { local line; while IFS= read -r line; do printf '  %s: %s\n' "$1" "$line"; done; }
handed() { LC_ALL=C sed -n 's/^\(Un\)\?[Rr]egistering "\(.*\)"$/\2/p' <<<"$1" | ascii; }
first=""
while IFS= read -r row; do
  case $row in ''|'#'*) continue ;; esac
  name=${row#share:}
  if [ "$name" != "$row" ]; then
    unix=$work/share/$name folder="\\\\localhost\\lambda10\\${name//\//\\}"
  else
    unix=$work/folders/$name folder=$(win "$unix")
  fi
  mkdir -p "$unix" && cp -r "$dir/." "$unix/" && cp "$build/bin/bkw_d_lambda10.dll" "$unix/"
  dll=$folder\\bkw_d_lambda10.dll
  [[ $name == *%* ]] && dll=$("$WINE" winepath -s "$folder" </dev/null 2>/dev/null | tr -d '\r')\\bkw_d_lambda10.dll
  wine_unc=""
  [[ $folder == \\\\* ]] && wine_unc=1

  out=$(run_cmd "$folder" install.cmd /quiet); code=$?
  indent "$name: install.cmd" <<<"$out"
  all+=$out$'\n'
  server=$(inproc_server)
  check "$name: install.cmd hands regsvr32 $dll, exits with $code, the class is registered to ${server:-nothing}" \
    '[ "$(handed "$out")" = "$(ascii <<<"$dll")" ] &&
     if [ "$code" -eq 0 ]; then grep -q "^OK: the Lambda 10 / 10-2 driver is registered" <<<"$out" && [ "${server,,}" = "${dll,,}" ]
     else [ -n "$wine_unc" ] && [ "$code" -eq 4 ] && grep -q "^FAILED: regsvr32 ended with code 5:" <<<"$out"; fi'
  if [ -z "$first" ]; then
    first=$folder
    check "after install: the ProgIDs and the class are registered" 'registered'
    # This prefix has no SysWOW64\regsvr32.exe (on 64-bit Windows the 32-bit one is there).
    check "install.cmd took System32's regsvr32, as SysWOW64 has none" \
      'grep -qiF "with \"C:\windows\system32\regsvr32.exe\"" <<<"$out"'
  fi
  out=$(run_cmd "$folder" uninstall.cmd /quiet); code=$?
  indent "$name: uninstall.cmd" <<<"$out"
  all+=$out$'\n'
  check "$name: uninstall.cmd hands regsvr32 the same DLL, exits with $code, the registration is gone" \
    '[ "$(handed "$out")" = "$(ascii <<<"$dll")" ] && [ -z "$(inproc_server)" ] &&
     if [ "$code" -eq 0 ]; then grep -q "^OK: the Lambda 10 / 10-2 driver is no longer registered" <<<"$out"
     else [ -n "$wine_unc" ] && [ "$code" -eq 4 ] && grep -q "^FAILED: regsvr32 ended with code 5:" <<<"$out"; fi'
done <"$root/tests/install-folders.txt"
check "after uninstall: no key of the registration is left" \
  '! "$WINE" reg query "${keys[0]}" </dev/null >/dev/null 2>&1 && ! "$WINE" reg query "${keys[1]}" </dev/null >/dev/null 2>&1'

# Each failure has its own exit status and says FAILED in words: a folder without the
# DLL (3), a damaged DLL regsvr32 cannot load (4, naming regsvr32's code 3), and a user
# without administrator rights (5). Wine runs every program as administrator, and its
# "net session" answers even without the Server service; so that run starts from a
# folder holding a net.exe and an fsutil.exe that refuse as Windows' do for a user
# (cmd.exe looks in the current folder first). Windows' regsvr32.exe missing (9009) is
# not tried: Wine sets %SystemRoot% for every program itself.
missing="$work/folders/Program Files (x86)/Lambda 10 (no DLL & Ünï)"
damaged="$work/folders/Program Files (x86)/Lambda 10 (damaged ^ copy)"
mkdir -p "$work/folders/Program Files (x86)"
cp -r "$dir" "$missing" && rm "$missing/bkw_d_lambda10.dll"
cp -r "$dir" "$damaged" && cp "$dir/user-guide.html" "$damaged/bkw_d_lambda10.dll"
user=$work/user
mkdir -p "$user" && printf 'int main(void) { return 2; }\n' | x86_64-w64-mingw32-gcc -x c -o "$user/net.exe" - &&
  cp "$user/net.exe" "$user/fsutil.exe"
failures=(  # script|folder (Windows)|working folder (Unix; empty: System32)|status|what it says first
  "install.cmd|$(win "$missing")||3|FAILED: the driver is not there:"
  "uninstall.cmd|$(win "$missing")||3|FAILED: the driver is not there:"
  "install.cmd|$(win "$damaged")||4|FAILED: regsvr32 ended with code 3:"
  "uninstall.cmd|$(win "$damaged")||4|FAILED: regsvr32 ended with code 3:"
  "install.cmd|$first|$user|5|FAILED: administrator rights are needed to register the driver."
  "uninstall.cmd|$first|$user|5|FAILED: administrator rights are needed to unregister the driver."
)
for case in "${failures[@]}"; do
  IFS='|' read -r script folder from status said <<<"$case"
  label="$script in ${folder##*\\}${from:+ as a user without administrator rights}"
  out=$(cwd=$from run_cmd "$folder" "$script" /quiet); code=$?
  indent "$label" <<<"$out"
  all+=$out$'\n'
  check "$label: status $status (got $code), saying \"$said\"" \
    '[ "$code" -eq "$status" ] && grep -qxF "$said" <<<"$out"'
done
check "the missing DLL is named with its whole path" \
  'grep -qF "  \"$(win "$missing" | ascii)\\bkw_d_lambda10.dll\"" < <(ascii <<<"$all")'
check "regsvr32's code 3 is explained in words" 'grep -q "^  The DLL could not be loaded" <<<"$all"'
check "after the failures: nothing is registered" '[ -z "$(inproc_server)" ]'
check "the scripts print no command interpreter errors" '! grep -qiE "recogni[sz]e|syntax|unexpected|not found|invalid" <<<"$all"'

# Started from Explorer the window must stay until a key is pressed; with /quiet, typed
# into a console, or called by another batch file Explorer started, it must not wait.
# Explorer runs: cmd.exe /c ""<script>" ". Wine's cmd.exe has no CMDCMDLINE of its own:
# the variable stands in for it.
explorer="C:\\windows\\system32\\cmd.exe /c \"\"$(win "$missing")\\install.cmd\" \""
pauses=(  # how it was started|the command line|install.cmd's argument|whether it waits
  "started from Explorer|$explorer||yes"
  "started from Explorer with /quiet|$explorer|/quiet|no"
  "typed into a console|C:\\windows\\system32\\cmd.exe||no"
  "called by a batch file Explorer started|C:\\windows\\system32\\cmd.exe /c \"\"C:\\deploy\\lab setup.cmd\" \"||no"
)
for case in "${pauses[@]}"; do
  IFS='|' read -r how line arg waits <<<"$case"
  out=$(CMDCMDLINE=$line run_cmd "$(win "$missing")" install.cmd $arg); code=$?
  waited=no
  grep -qi "press any key" <<<"$out" && waited=yes
  check "$how, it waits for a key: $waited (status still $code)" '[ "$waited" = "$waits" ] && [ "$code" -eq 3 ]'
done
exit $fail
