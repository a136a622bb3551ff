#!/usr/bin/env bash
# Inlining against a call into another file: kernels that call a small routine of a second file
# in a hot loop (gcc -O2 cannot inline it without LTO), built once from their source and once from
# the kernel's output (`lorc -optimize -kinline_from_files=` the routines' file), both with the
# same cc options (-O2), the routines' file compiled by cc alike, and timed. The outputs must
# agree; prints the seconds of each build and the ratio original/inlined per kernel (above 1: the
# inlined build is faster). Not run by the tests.
#
# Usage: bench/inlining_bench.sh [bin-dir] [length] [repetitions]
# (defaults: build/default/bin, 4096 elements, 20000 repetitions)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="$(realpath "${1:-$here/../build/default/bin}")"
length="${2:-4096}"
reps="${3:-20000}"
[ -x "$bin/lorc" ] || { echo "inlining_bench: no lorc in $bin" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > routines.c <<'C'
double axpy1(double a, double x, double y) { return a * x + y; }
int clamp(int v, int lo, int hi) { if (v < lo) return lo; if (v > hi) return hi; return v; }
double dist2(double ax, double ay, double bx, double by) { double dx = ax - bx, dy = ay - by; return dx * dx + dy * dy; }
C

kernel_source() {  # kernel_source NAME BODY
  cat > "$1.c" <<C
#include <stdio.h>
#include <stdlib.h>
double axpy1(double a, double x, double y); int clamp(int v, int lo, int hi);
double dist2(double ax, double ay, double bx, double by);
double x[$length], y[$length];
int v[$length];
$2
int main(int argc, char **argv) {
  int r, k, n = argc > 1 ? atoi(argv[1]) : $length;
  double t = 0;
  for (k = 0; k < $length; k++) { x[k] = k * 0.001; y[k] = 1.0 / (k + 1); v[k] = (k * 37) % 1000 - 500; }
  for (r = 0; r < $reps; r++) t = t + run(n, r);
  printf("%.6g\n", t);
  return 0;
}
C
}
kernel_source axpy 'double run(int n, int r) { int i; for (i = 0; i < n; i++) y[i] = axpy1(0.5, x[i], y[i]) * 0.5; return y[r % n]; }'
kernel_source clamping 'double run(int n, int r) { int i, s = 0; for (i = 0; i < n; i++) s += clamp(v[i] + r % 7, -100, 100); return s; }'
kernel_source distances 'double run(int n, int r) { int i; double s = 0; for (i = 1; i < n; i++) s += dist2(x[i], y[i], x[i - 1], y[r % n]); return s; }'

source "$here/bench_lib.sh"

cc -O2 -w -c routines.c -o routines.o
printf "%-10s %10s %10s %8s\n" kernel original inlined ratio
for k in axpy clamping distances; do
  cc -O2 -w "$k.c" routines.o -o "$k.orig"
  "$bin/lorc" -optimize -nocleanup -O2 -w -kinline_from_files=routines.c "$k.c" routines.o -Fe"$k.inlined" \
    > "$k.log" 2>&1 || { cat "$k.log" >&2; exit 1; }
  [ "$("./$k.orig")" = "$("./$k.inlined")" ] || { echo "inlining_bench: $k: the outputs differ" >&2; exit 1; }
  a=$(seconds "$k.orig")
  b=$(seconds "$k.inlined")
  printf "%-10s %10.3f %10.3f %8.2f\n" "$k" "$a" "$b" "$(echo "$a / $b" | bc -l)"
done
