#!/usr/bin/env bash
# Code floating on kernels written for it: invariant arithmetic, invariant element loads and
# stores, invariant divisions. Each kernel goes through `lorc -optimize` (its LOPT_ file kept);
# the original and the LOPT_ file are then built with the same cc options (-O2, then -O1), run,
# compared on their output and timed; the time ratio original / floated is printed per kernel.
#
# Usage: bench/code_floating_bench.sh [bin directory] [repeats]
# (defaults: build/default/bin, 4000)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="$(realpath "${1:-$here/../build/default/bin}")"
repeats="${2:-4000}"
[ -x "$bin/lorc" ] || { echo "code_floating_bench: no lorc in $bin" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# The shared driver: the kernel called `repeats` times over arrays of 20000 elements.
driver() {  # driver NAME CALL
  cat <<C
int main(void)
{
    int i, k;
    for (i = 0; i < N; i++) { a[i] = (double) (i % 97) + 0.5; b[i] = (double) (i % 13) + 1.0; ix[i] = i % 7; }
    for (k = 0; k < $repeats; k++) $2;
    printf("%s %.6e %.6e %.6e\n", "$1", a[N / 3], b[N / 2], acc[3]);
    return 0;
}
C
}
prelude='#include <stdio.h>
#define N 20000
double a[N], b[N], acc[8];
int ix[N];
double p = 1.25, q = 0.75, r = 3.0, d = 7.0;
int m = 3;'

{ echo "$prelude"
  echo 'void kernel(int n, int k) { int i; for (i = 0; i < n; i++) a[i] = b[i] * (p * q + r * (double) k) + (p - q) * (r + p); }'
  driver arithmetic 'kernel(N, k)'; } > arithmetic.c
{ echo "$prelude"
  echo 'void kernel(int n, int j) { int i; for (i = 0; i < n; i++) { acc[j] = acc[j] + b[i] * a[m]; a[i] = a[i] * 0.5 + acc[j] * 1e-9; } }'
  driver elements 'kernel(N, k & 7)'; } > elements.c
{ echo "$prelude"
  echo 'void kernel(int n, int k) { int i; for (i = 0; i < n; i++) a[i] = b[i] / (d + (double) k) + (double) (m * 1000 / (k + 1)); }'
  driver divisions 'kernel(N, k)'; } > divisions.c

seconds() { LC_ALL=C /usr/bin/time -f "%e" "./$1" > "out_$1" 2> "time_$1"; tail -1 "time_$1"; }

printf "%-12s %-4s %10s %10s %8s\n" kernel cc original floated ratio
for kernel in arithmetic elements divisions; do
  "$bin/lorc" -optimize -nocleanup -Fe"lor_$kernel" "$kernel.c" > "lorc_$kernel.log" 2>&1 ||
    { echo "code_floating_bench: lorc failed on $kernel" >&2; cat "lorc_$kernel.log" >&2; exit 1; }
  grep -q '_L' "LOPT_$kernel.c" || echo "code_floating_bench: nothing floated in $kernel" >&2
  for level in -O2 -O1; do
    cc $level -w -fwrapv "$kernel.c" -o orig
    cc $level -w -fwrapv "LOPT_$kernel.c" -o floated
    t_orig=$(seconds orig)
    t_float=$(seconds floated)
    cmp -s out_orig out_floated || { echo "code_floating_bench: $kernel $level: the outputs differ" >&2; exit 1; }
    awk -v k="$kernel" -v l="$level" -v o="$t_orig" -v f="$t_float" \
      'BEGIN { printf "%-12s %-4s %10.2f %10.2f %8.2f\n", k, l, o, f, (f > 0 ? o / f : 0) }'
  done
done
