#!/usr/bin/env bash
# Fails on an include that runs upward: a file includes only its own layer and the
# layers below it (docs/architecture.md). Every quoted include is resolved the way the
# compiler finds it (the including file's folder first, then the include paths of its
# target) and the folder it lands in gives its layer.
#   check-layers.sh ROOT        checks the tree at ROOT
#   check-layers.sh --self-test shows on two small trees that the check catches a fault
set -uo pipefail

# Bottom to top. Folders on one line are side by side: neither includes the other.
LAYERS=(
  "contract"              # host-visible interfaces, ids, result codes, slot layout, .idl
  "support"               # COM plumbing, text, clock, sinks, settings text, module instance, resource ids
  "diagnostics"           # the debug log
  "link"                  # serial and parallel links, the connection manager
  "component"             # the component base shared by wheels and shutters
  "filterwheel shutter"   # the two kinds of component
  "device"                # the device
  "ui"                    # the device configuration dialog
  "module"                # entry points, object map, class objects, registration, resources
  "sim"                   # the controller simulator
  "host"                  # host stand-ins
  "tools"                 # the console host
  "tests"
  "bench"
)

declare -A RANK
for i in "${!LAYERS[@]}"; do
  for f in ${LAYERS[$i]}; do RANK[$f]=$i; done
done

layer_of() {  # path relative to the root -> LAYER (no subshell: the check stays quick)
  case "$1" in
    src/*) LAYER=${1#src/}; LAYER=${LAYER%%/*} ;;
    *) LAYER=${1%%/*} ;;
  esac
}

check_tree() {
  local root=$1 bad=0 line file dir inc search target from to d
  cd "$root" || return 2
  # One grep for the whole tree: "file:included path" per quoted include.
  while IFS= read -r line; do
    file=${line%%:*}
    inc=${line#*:}
    inc=${inc#*\"}
    inc=${inc%%\"*}
    dir=${file%/*}
    layer_of "$file"; from=$LAYER
    if [ -z "${RANK[$from]:-}" ]; then echo "$file: folder '$from' has no layer"; bad=1; continue; fi
    case "$file" in
      src/*) search=("$dir" src) ;;
      tests/*) search=("$dir" tests . src) ;;
      *) search=("$dir" . src) ;;
    esac
    target=""
    for d in "${search[@]}"; do
      if [ -f "$d/$inc" ]; then target=$d/$inc; target=${target#./}; break; fi
    done
    # version.h is written by the build (from the project's one version number).
    if [ -z "$target" ] && [ "$inc" = version.h ]; then continue; fi
    if [ -z "$target" ]; then echo "$file: cannot find \"$inc\""; bad=1; continue; fi
    layer_of "$target"; to=$LAYER
    [ "$to" = "$from" ] && continue
    if [ -z "${RANK[$to]:-}" ] || [ "${RANK[$to]}" -ge "${RANK[$from]}" ]; then
      echo "$file: includes \"$inc\" ($to), which is not below $from"
      bad=1
    fi
  done < <(find src host sim tools tests bench -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.rc' \) \
             -print0 2>/dev/null | sort -z | xargs -0 grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"')
  return $bad
}

self_test() {
  local tmp ok=0
  tmp=$(mktemp -d) || return 2
  mkdir -p "$tmp/good/src/support" "$tmp/good/src/device" "$tmp/good/tests/device"
  echo '#include "support/Low.h"' > "$tmp/good/src/device/High.h"
  echo '#include "High.h"' > "$tmp/good/src/device/High.cpp"
  : > "$tmp/good/src/support/Low.h"
  echo '#include "device/High.h"' > "$tmp/good/tests/device/HighTest.cpp"
  cp -r "$tmp/good" "$tmp/up"
  echo '#include "device/High.h"' > "$tmp/up/src/support/Low.cpp"
  cp -r "$tmp/good" "$tmp/side"
  mkdir -p "$tmp/side/src/shutter" "$tmp/side/src/filterwheel"
  : > "$tmp/side/src/filterwheel/Wheel.h"
  echo '#include "filterwheel/Wheel.h"' > "$tmp/side/src/shutter/Shutter.cpp"
  cp -r "$tmp/good" "$tmp/test"
  echo '#include "common/TestSupport.h"' > "$tmp/test/src/support/Low.cpp"
  mkdir -p "$tmp/test/tests/common" && : > "$tmp/test/tests/common/TestSupport.h"
  (check_tree "$tmp/good" >/dev/null) || { echo "self-test: a sound tree was refused"; ok=1; }
  for t in up side test; do
    (check_tree "$tmp/$t" >/dev/null) && { echo "self-test: the '$t' fault was not caught"; ok=1; }
  done
  rm -rf "$tmp"
  return $ok
}

if [ "${1:-}" = "--self-test" ]; then
  self_test
else
  check_tree "${1:?usage: check-layers.sh ROOT | --self-test}"
fi
