#!/usr/bin/env bash
# What a developer copies from the README and the developer guide must work as written:
# every line of their ```sh blocks runs from the checkout, each document's lines in one
# shell (a `source` carries over to the lines after it, as in the reader's terminal),
# and every command must succeed. The script/ entry points are left out: script/test
# is what runs this test, script/build ran before it, script/package has a test of its
# own (package), and script/demo and script/screenshots build or need a display.
# Also: every version the README names is the project's.
# Usage: tests/readme.sh VERSION (from the checkout)
set -u
version=$1
fail=0

named=$(grep -oE '([Vv]ersion|bkw_d_lambda10-)[ ]?[0-9]+\.[0-9]+\.[0-9]+' README.md | grep -oE '[0-9]+\.[0-9]+\.[0-9]+' | sort -u)
if [ "$named" = "$version" ]; then
  echo "ok   the README names version $version"
else
  echo "FAIL the README names version(s) '$(echo $named)', the project is $version"
  fail=1
fi

for doc in README.md docs/developing.md; do
  commands=$(awk '/^```sh$/{f=1;next} /^```/{f=0} f' "$doc" | grep -v '^script/')
  if [ -z "$commands" ]; then
    echo "FAIL $doc has no sh commands"
    fail=1
    continue
  fi
  log=$(mktemp)
  # Each command echoed before it runs, so a failure shows which one it was.
  if bash -euo pipefail -c "set -x; $commands" </dev/null >"$log" 2>&1; then
    echo "ok   $doc: $(wc -l <<<"$commands") commands"
  else
    echo "FAIL $doc: a command failed:"
    sed 's/^/  /' "$log" | tail -40
    fail=1
  fi
  rm -f "$log"
done
exit $fail
