#!/usr/bin/env bash
# Runs a Windows program under the build's own Wine prefix (first argument),
# creating and configuring the prefix on first use.
set -u
prefix=$(realpath -m -- "$1"); shift
here=$(cd "$(dirname "$0")" && pwd)
"$here/wine-prefix.sh" "$prefix" || exit 1
source "$here/wine-env.sh" "$prefix"
exec "$WINE" "$@"
