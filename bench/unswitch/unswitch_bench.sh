#!/usr/bin/env bash
# The invariant-IF floating benchmark: unswitch_kernels.c (a mode flag or a threshold tested in an
# inner loop) built as written and as `lorc -optimize` prints it (LOPT_), both with the same cc
# options: -O2, which does not unswitch loops, and -O3, which does. Each build runs with the mode
# of the command line (default 1); the outputs must agree, and the seconds of each kernel and the
# ratio original / LOPT_ are printed per kernel. Exit status 1 when a checksum differs.
# Usage: bench/unswitch/unswitch_bench.sh [bin] [mode]   (default build/default/bin, mode 1)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "${1:-$here/../../build/default/bin}")
mode=${2:-1}
[ -x "$bin/lorc" ] || { echo "unswitch_bench: no lorc in $bin" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/unswitch_kernels.c" "$work/"
(cd "$work" && "$bin/lorc" -optimize -nocleanup -Fekernels_lorc unswitch_kernels.c > lorc.log 2>&1) ||
  { echo "unswitch_bench: lorc failed" >&2; cat "$work/lorc.log" >&2; exit 2; }
echo "IFs floated: $(grep -c 'Invariant-IF floated' "$work/unswitch_kernels.out" || true)"
status=0
for opt in -O2 -O3; do
  cc "$opt" -fwrapv -w "$work/unswitch_kernels.c" -o "$work/original"
  cc "$opt" -fwrapv -w "$work/LOPT_unswitch_kernels.c" -o "$work/floated"
  "$work/original" "$mode" > "$work/original.out"
  "$work/floated" "$mode" > "$work/floated.out"
  while read -r kernel secs sum; do
    read -r _ lsecs lsum < <(awk -v k="$kernel" '$1 == k' "$work/floated.out")
    [ "$sum" = "$lsum" ] || { echo "$kernel: checksum differs ($sum, $lsum)" >&2; status=1; }
    ratio=$(awk -v a="$secs" -v b="$lsecs" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    printf 'cc %s  %-16s original %6.3f s  LOPT_ %6.3f s  ratio %sx\n' "$opt" "$kernel" "$secs" "$lsecs" "$ratio"
  done < "$work/original.out"
done
exit $status
