#!/usr/bin/env bash
# Unrolled inner loops against the originals: a vector sum, saxpy and a dot product, each built
# once from its source and once from the kernel's output (`lorc -optimize`), both with `cc -O2`,
# and timed over the same repetitions. Prints the seconds of each build and the ratio
# original/unrolled per kernel (above 1: the unrolled build is faster).
#
# Usage: bench/unroll_bench.sh [bin-dir] [length] [repetitions]
# (defaults: build/default/bin, 4099 elements, 200000 repetitions)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="$(realpath "${1:-$here/../build/default/bin}")"
length="${2:-4099}"
reps="${3:-200000}"
[ -x "$bin/lorc" ] || { echo "unroll_bench: no lorc in $bin" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# One program per kernel: the loop in a function of its own, the repetitions in main; the result
# is printed so that the compiler keeps the work.
kernel_source() {  # kernel_source NAME BODY
  cat > "$1.c" <<C
#include <stdio.h>
#include <stdlib.h>
double x[$length], y[$length];
int v[$length];
$2
int main(int argc, char **argv) {
  int r, k, n = argc > 1 ? atoi(argv[1]) : $length;
  double t = 0;
  for (k = 0; k < $length; k++) { x[k] = k * 0.001; y[k] = 1.0 / (k + 1); v[k] = k % 17; }
  for (r = 0; r < $reps; r++) t = t + run(n, r);
  printf("%.6g\n", t);
  return 0;
}
C
}
kernel_source vector_sum 'double run(int n, int r) { int i; long s = r; for (i = 0; i < n; i++) s = s + v[i]; return (double) s; }'
kernel_source saxpy 'double run(int n, int r) { int i; double a = r * 1e-9; for (i = 0; i < n; i++) y[i] = y[i] + a * x[i]; return y[r % n]; }'
kernel_source dot_product 'double run(int n, int r) { int i; double s = 0; for (i = 0; i < n; i++) s = s + x[i] * y[i]; return s + r; }'

source "$here/bench_lib.sh"

printf "%-12s %10s %10s %8s\n" kernel original unrolled ratio
for k in vector_sum saxpy dot_product; do
  cc -O2 -w "$k.c" -o "$k.orig"
  "$bin/lorc" -optimize -nocleanup -O2 -w "$k.c" -Fe"$k.unrolled" > "$k.log" 2>&1 || { cat "$k.log" >&2; exit 1; }
  [ "$("./$k.orig")" = "$("./$k.unrolled")" ] || { echo "unroll_bench: $k: the outputs differ" >&2; exit 1; }
  a=$(seconds "$k.orig")
  b=$(seconds "$k.unrolled")
  printf "%-12s %10.3f %10.3f %8.2f\n" "$k" "$a" "$b" "$(echo "$a / $b" | bc -l)"
done
