#!/usr/bin/env bash
# Static checks of the 32-bit product DLL: exactly the four COM exports, only system
# DLLs imported, the resources the host relies on, and a 32-bit image.
set -u
dll=$1
version=${2:-}   # the project's version, which the version block must carry
fail=0
objdump=i686-w64-mingw32-objdump
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }

headers=$($objdump -p "$dll")
check "32-bit PE image" 'grep -q "file format pei-i386" <<<"$headers"'

exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{f=1;next} f&&/\[/{print $NF} f&&/^$/{f=0}' <<<"$headers" | sort | tr '\n' ' ')
check "exports are exactly the four COM entry points ($exports)" \
  '[ "$exports" = "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer " ]'

imports=$(grep -i "DLL Name:" <<<"$headers" | awk '{print tolower($3)}' | sort -u | tr '\n' ' ')
allowed=" advapi32.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll shell32.dll user32.dll "
bad=""
for d in $imports; do case "$allowed" in *" $d "*) ;; *) bad="$bad $d";; esac; done
check "imports only system DLLs ($imports)" '[ -z "$bad" ]'

resources=$($objdump -s -j .rsrc "$dll" 2>/dev/null | wc -l)
check "has a resource section" '[ "$resources" -gt 10 ]'
# The version block's file name and the type library's library name are in the resources.
strings_le=$(strings -el "$dll")
check "version block names bkw_d_lambda10.dll" 'grep -q "bkw_d_lambda10.dll" <<<"$strings_le"'
check "version block describes the driver" 'grep -q "Lambda10 / Lambda10-2 driver" <<<"$strings_le"'
if [ -n "$version" ]; then
  check "version block says $version" 'grep -qx "$version" <<<"$strings_le"'
fi
check "embedded type library LAMBDA10Lib" 'strings "$dll" | grep -q "LAMBDA10Lib"'
check "registry scripts embedded" 'strings "$dll" | grep -q "Lambda10.Lambda10Dev.1"'
exit $fail
