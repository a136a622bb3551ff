#!/usr/bin/env bash
# The "Calling Tree" page of the listing (-listoptions=c) of a small file with a call cycle and a
# routine reached along two paths, against a golden file; the run's date and time are replaced by
# fixed texts first. Only the page from its header to the end of the listing is compared.
# Usage: calling_tree_golden.sh BIN_DIR SOURCE_DIR [--update]
set -euo pipefail
bin=$(cd "$1" && pwd) src=$(cd "$2" && pwd) update=${3:-}
here="$src/tests/e2e/listing"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/calls.c" "$work/"
cd "$work"
"$bin/lorckern" -listoptions=c -lines=0 -list=calls.out -cmp=calls_out.c calls.c > calls.log 2>&1 || {
  echo "FAIL: the kernel failed" >&2
  cat calls.log >&2
  exit 1
}
# From the page header line before the first "Calling Tree" to the end.
first=$(grep -n "Calling Tree" calls.out | head -1 | cut -d: -f1)
sed -n "$((first - 1)),\$p" calls.out |
  sed -E 's/[0-3][0-9]-[A-Z][a-z][a-z]-[0-9]{4}  [0-2][0-9]:[0-5][0-9]:[0-6][0-9]/dd-Mon-yyyy  hh:mm:ss/' > calls.listing
if [ "$update" = "--update" ]; then
  cp calls.listing "$here/calls.golden"
elif ! diff -u "$here/calls.golden" calls.listing >&2; then
  echo "FAIL: the calling tree differs from calls.golden" >&2
  exit 1
fi
