#!/usr/bin/env bash
# The user guide's commissioning checklist, typed as a technician types it. Each command
# block the guide marks with a comment such as
#     <!-- checklist: exit 0; no port: exit 3; no answer: exit 4; slow controller: exit 1 -->
# is run, in the guide's order and in one Command Prompt session (a `cd` or `set` carries
# over to the blocks after it), by Wine's cmd.exe, and the block's last command must end
# with the exit status promised for the rig it runs on:
#   (first)          a sound controller on COM3
#   no port          COM3 does not exist
#   no answer        COM3 is there, but nothing answers on the other end of the cable
#   slow controller  a controller whose wheels take twice the driver's settling time
# A block marked "file NAME" is the text the checklist has the user save as NAME in
# Notepad; it is put into the working folder at that point.
#
# The PC: a Wine prefix of this test's own (the checklist installs the driver, which must
# not touch the prefix the other tests share), whose "C:\Program Files (x86)\Lambda10"
# holds the build's DLL, console host and the packaging's install.cmd and uninstall.cmd,
# and whose Documents folder is a real one. COM3 and COM4 are the two ends of a
# pseudo-terminal pair (socat); lambda10-sim answers on COM4 as the controller.
#
# What is translated, and why:
# - `lambda10-host.exe` gets `--margin MS`: the controller here is another Wine process
#   on a shared machine, whose answers a loaded machine delays. A sound controller gets a
#   margin no load reaches; the slow one, 400 ms late at speed 3, one it exceeds whatever
#   the load (as the console's own serial line test does).
# - A line that starts a .cmd file gets `call`: typed at a prompt it returns there, run
#   from a batch file without `call` it would end the batch.
# The driver is the 64-bit build: this machine's Wine is 64-bit only (the emulated i386
# machine installs the 32-bit package for real).
#
# Usage: tests/checklist.sh BUILD_DIR (from the checkout). Exit 77 (a skip) without socat.
set -u
build=$(realpath -- "$1")
root=$PWD
guide=$root/docs/user-guide.md
fail=0

if ! command -v socat >/dev/null 2>&1; then
  echo "SKIP: socat is not installed (script/bootstrap installs it); the checklist needs a serial line"
  exit 77
fi
for f in bkw_d_lambda10.dll lambda10-host.exe lambda10-sim.exe; do
  [ -f "$build/bin/$f" ] || { echo "FAIL missing $build/bin/$f: build it first"; exit 1; }
done

# --- the checklist's blocks -----------------------------------------------------------
# One record a block: its number, its marker, then its lines (kept apart by \x1f).
blocks=$(awk '
  /^<!-- checklist: .* -->$/ { sub(/^<!-- checklist: /, ""); sub(/ -->$/, ""); marker = $0; want = 1; next }
  want && /^```/ { inside = 1; want = 0; lines = ""; next }
  want { print "BAD marker not followed by a code block: " marker; want = 0 }
  inside && /^```$/ { inside = 0; n++; printf "%d\036%s\036%s\n", n, marker, lines; next }
  inside { lines = lines $0 "\037" }
' "$guide")
if grep -q '^BAD' <<<"$blocks"; then
  grep '^BAD' <<<"$blocks" | sed 's/^BAD/FAIL the guide has a checklist/'
  exit 1
fi
if [ -z "$blocks" ]; then
  echo "FAIL the guide marks no checklist blocks"
  exit 1
fi

# expected MARKER RIG: the exit status MARKER promises on RIG ("" for the sound controller),
# empty when it promises none.
expected() {
  local part rig value
  IFS=';' read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    part=$(sed 's/^ *//; s/ *$//' <<<"$part")
    if [[ $part =~ ^(([a-z ]+):\ )?exit\ ([0-9]+)$ ]]; then
      rig=${BASH_REMATCH[2]} value=${BASH_REMATCH[3]}
      [ "$rig" = "$2" ] && { echo "$value"; return; }
    fi
  done
}

# --- the PC ---------------------------------------------------------------------------
prefix=$build/wineprefix-checklist
exec 9>"$build/checklist.lock"
flock -w 600 9 || { echo "FAIL another checklist run held $build/checklist.lock for 10 minutes"; exit 1; }
"$root/cmake/wine-prefix.sh" "$prefix" || { echo "FAIL no Wine prefix"; exit 1; }
source "$root/cmake/wine-env.sh" "$prefix"
export WINEDEBUG=-all
work=$(mktemp -d)
socat_pid= sim_pid=
stop_line() {
  [ -n "$sim_pid" ] && { kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; }
  [ -n "$socat_pid" ] && { kill "$socat_pid" 2>/dev/null; wait "$socat_pid" 2>/dev/null; }
  sim_pid= socat_pid=
  rm -f "$prefix/dosdevices/com3" "$prefix/dosdevices/com4"
}
trap 'stop_line; "$WINESERVER" -k 2>/dev/null; rm -rf "$work"' EXIT
# Started before the pseudo terminals, so that their hang-up does not reach its output.
"$WINESERVER" -p </dev/null >/dev/null 2>&1
"$WINE" cmd /c exit </dev/null >/dev/null 2>&1
win() { local path; path=$(realpath -m -- "$1"); printf 'Z:%s\n' "${path//\//\\}"; }

# Wine links Documents to the Linux home folder: the checklist writes there.
for docs in "$prefix"/drive_c/users/*/Documents; do
  case $docs in */Public/*) continue ;; esac
  [ -L "$docs" ] && rm "$docs" && mkdir "$docs"
done
folder="$prefix/drive_c/Program Files (x86)/Lambda10"
rm -rf "$folder" && mkdir -p "$folder"
cp "$build/bin/bkw_d_lambda10.dll" "$build/bin/lambda10-host.exe" "$folder/"
for f in install.cmd uninstall.cmd; do sed 's/\r*$/\r/' "$root/packaging/$f" >"$folder/$f"; done

# start_line RIG: COM3 and COM4 as the rig has them, and the controller on COM4.
start_line() {
  stop_line
  [ "$1" = "no port" ] && return 0
  rm -f "$work/ttyA" "$work/ttyB"
  socat "pty,raw,echo=0,link=$work/ttyA" "pty,raw,echo=0,link=$work/ttyB" 2>"$work/socat.log" &
  socat_pid=$!
  for _ in $(seq 100); do [ -e "$work/ttyA" ] && [ -e "$work/ttyB" ] && break; sleep 0.1; done
  [ -e "$work/ttyA" ] && [ -e "$work/ttyB" ] || { echo "socat made no pseudo terminals:"; cat "$work/socat.log"; return 1; }
  ln -sfn "$work/ttyA" "$prefix/dosdevices/com3"
  ln -sfn "$work/ttyB" "$prefix/dosdevices/com4"
  local faults=()
  case $1 in
    "no answer") return 0 ;;
    "slow controller") faults=(--fault slow) ;;
  esac
  "$WINE" "$build/bin/lambda10-sim.exe" --port COM4 "${faults[@]}" --for 600 </dev/null >"$work/sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 300); do grep -q "answers on COM4" "$work/sim.log" 2>/dev/null && return 0; sleep 0.1; done
  echo "lambda10-sim did not start:"; cat "$work/sim.log"; return 1
}

# --- the rigs -------------------------------------------------------------------------
for rig in "" "no port" "no answer" "slow controller"; do
  name=${rig:-a sound controller}
  margin=1000
  [ "$rig" = "slow controller" ] && margin=250
  # The blocks up to the last one that promises a status on this rig.
  last=0
  while IFS=$'\x1e' read -r n marker lines; do
    [ -n "$(expected "$marker" "$rig")" ] && last=$n
  done <<<"$blocks"
  [ "$last" -eq 0 ] && continue

  batch=$work/checklist.cmd
  : >"$batch"
  while IFS=$'\x1e' read -r n marker lines; do
    [ "$n" -gt "$last" ] && break
    IFS=$'\x1f' read -ra body <<<"$lines"
    if [[ $marker =~ ^file\ (.+)$ ]]; then
      file=${BASH_REMATCH[1]}
      printf '%s\n' "${body[@]}" | sed 's/$/\r/' >"$work/$file"
      printf 'copy /y "%s" "%s" >nul\r\n' "$(win "$work/$file")" "$file" >>"$batch"
      continue
    fi
    for line in "${body[@]}"; do
      line=$(sed -E "s/^lambda10-host\.exe( |$)/lambda10-host.exe --margin $margin\1/; s/^([^ ]+\.cmd)( |$)/call \1\2/" <<<"$line")
      printf '%s\r\n' "$line" >>"$batch"
    done
    printf '@echo checklist-status %s %%ERRORLEVEL%%\r\n' "$n" >>"$batch"
  done <<<"$blocks"

  # Once more when cmd.exe printed nothing at all: Wine itself did not start, which says
  # nothing of the checklist (seen once on a loaded machine).
  for attempt in 1 2; do
    for docs in "$prefix"/drive_c/users/*/Documents; do rm -rf "$docs/Lambda10"; done
    start_line "$rig" || { echo "FAIL $name: the line could not be set up"; fail=1; continue 2; }
    (cd "$work" && timeout 600 "$WINE" cmd /c "$(win "$batch")" </dev/null >"$work/run.log" 2>&1)
    ran=$?
    stop_line
    [ -s "$work/run.log" ] && break
    echo "     $name: cmd.exe printed nothing (status $ran); once more"
  done
  tr -d '\r' <"$work/run.log" >"$work/said"
  echo "(cmd.exe ended with status $ran)" >>"$work/said"

  while IFS=$'\x1e' read -r n marker lines; do
    [ "$n" -gt "$last" ] && break
    want=$(expected "$marker" "$rig")
    [ -z "$want" ] && continue
    IFS=$'\x1f' read -ra body <<<"$lines"
    got=$(sed -n "s/^checklist-status $n \([0-9-]*\)$/\1/p" "$work/said")
    if [ "$got" = "$want" ]; then
      echo "ok   $name: ${body[-1]} -> exit $got"
    else
      echo "FAIL $name: ${body[-1]} -> exit ${got:-(never ran)}, the checklist says $want; what the Command Prompt showed:"
      sed 's/^/  /' "$work/said" | tail -60
      fail=1
    fi
  done <<<"$blocks"
done
exit $fail
