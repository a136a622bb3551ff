#!/usr/bin/env bash
# The listing of a small file through the kernel, in both widths, against golden files: every
# section (statistics, loop table, loop summary, options, cross-reference and call summary) with
# its page headers. The run's date and time, the CPU times and the counts that depend on them or on
# the symbol table's traffic are replaced by fixed texts first.
# Usage: listing_golden.sh BIN_DIR SOURCE_DIR [--update]
set -euo pipefail
bin=$(cd "$1" && pwd) src=$(cd "$2" && pwd) update=${3:-}
here="$src/tests/e2e/listing"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/loops.c" "$work/"
cd "$work"

normalise() {
  sed -E \
    -e 's/[0-3][0-9]-[A-Z][a-z][a-z]-[0-9]{4}  [0-2][0-9]:[0-5][0-9]:[0-6][0-9]/dd-Mon-yyyy  hh:mm:ss/' \
    -e 's/^( {9}).{8}(  CPU Time)$/\1 m:ss.hh\2/' \
    -e 's/^( {9}) *[0-9]+(  (Lines Per Minute|Symbol Cache File Writes|Symbol Cache File Reads))$/\1       N\2/' "$1"
}

failures=0
check() {  # check NAME ARGS...: runs the kernel with the arguments and compares its listing
  local name=$1
  shift
  "$bin/lorckern" "$@" -list="$name.out" -cmp="$name.c" loops.c > "$name.log" 2>&1 || {
    echo "FAIL: $name: the kernel failed" >&2
    cat "$name.log" >&2
    failures=$((failures + 1))
    return 0
  }
  normalise "$name.out" > "$name.listing"
  if [ "$update" = "--update" ]; then
    cp "$name.listing" "$here/$name.golden"
  elif ! diff -u "$here/$name.golden" "$name.listing" >&2; then
    echo "FAIL: $name: the listing differs from $name.golden" >&2
    failures=$((failures + 1))
  fi
}

# Wide, without paging: pages start only where a section forces one.
check wide -listoptions=klpsc -lines=0
# Narrow, 30 lines a page: the options rows continue on new pages under their heading.
check narrow -listoptions=klpsc -listingwidth=80 -lines=30

[ "$failures" -eq 0 ]
