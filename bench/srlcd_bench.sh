#!/usr/bin/env bash
# Scalar replacement of loop-carried dependences against the originals: a first-order
# recurrence, a second-order recurrence and a 3-point stencil, each built once from its source
# and once from the kernel's output (LOPT_, `lorc -optimize`), both with the same cc options
# (-O2, then -O3), and timed over the same repetitions. The outputs must agree; prints the seconds
# of each build and the ratio original/treated per kernel and option (above 1: the treated build
# is faster). Not run by the tests.
#
# Usage: bench/srlcd_bench.sh [bin-dir] [length] [repetitions]
# (defaults: build/default/bin, 4099 elements, 100000 repetitions)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="$(realpath "${1:-$here/../build/default/bin}")"
length="${2:-4099}"
reps="${3:-100000}"
[ -x "$bin/lorc" ] || { echo "srlcd_bench: no lorc in $bin" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

kernel_source() {  # kernel_source NAME BODY
  cat > "$1.c" <<C
#include <stdio.h>
#include <stdlib.h>
double x[$length], y[$length], z[$length];
$2
int main(int argc, char **argv) {
  int r, k, n = argc > 1 ? atoi(argv[1]) : $length;
  double t = 0;
  for (k = 0; k < $length; k++) { x[k] = k * 0.001; y[k] = 1.0 / (k + 1); z[k] = 0; }
  for (r = 0; r < $reps; r++) t = t + run(n - 1, r);
  printf("%.6g\n", t);
  return 0;
}
C
}
kernel_source recurrence 'double run(int n, int r) { int i; for (i = 1; i < n; i++) x[i] = x[i - 1] * 0.5 + y[i]; return x[r % n]; }'
kernel_source second_order 'double run(int n, int r) { int i; for (i = 2; i < n; i++) x[i] = x[i - 1] * 0.25 + x[i - 2] * 0.5 + y[i]; return x[r % n]; }'
kernel_source stencil 'double run(int n, int r) { int i; for (i = 1; i < n; i++) z[i] = y[i - 1] + y[i] + y[i + 1]; return z[r % n] + r; }'

source "$here/bench_lib.sh"

printf "%-13s %4s %10s %10s %8s\n" kernel opt original treated ratio
for opt in -O2 -O3; do
  for k in recurrence second_order stencil; do
    cc $opt -w "$k.c" -o "$k.orig"
    "$bin/lorc" -optimize -nocleanup $opt -w "$k.c" -Fe"$k.treated" > "$k.log" 2>&1 || { cat "$k.log" >&2; exit 1; }
    [ "$("./$k.orig")" = "$("./$k.treated")" ] || { echo "srlcd_bench: $k: the outputs differ" >&2; exit 1; }
    a=$(seconds "$k.orig")
    b=$(seconds "$k.treated")
    printf "%-13s %4s %10.3f %10.3f %8.2f\n" "$k" "$opt" "$a" "$b" "$(echo "$a / $b" | bc -l)"
  done
done
