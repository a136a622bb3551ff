#!/usr/bin/env bash
# Streaming loops over arrays larger than the cache, a = b + c then d = a * e (and, in the
# three-loop program, f = d - b), each built with cc and with `lorc -optimize -kfuse` (same cc
# options, -O2): the run time of each program and the ratio of the original's time to the
# kernel output's.
#
# Usage: bench/loop_fusion_bench.sh [bin directory] [elements] [repetitions]
# (defaults: build/default/bin, 4000000, 20)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="$(realpath "${1:-$here/../build/default/bin}")"
elements="${2:-4000000}"
repetitions="${3:-20}"
[ -x "$bin/lorc" ] || { echo "loop_fusion_bench: no lorc in $bin" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

program() {  # program NAME LOOPS
  local third=""
  [ "$2" = 3 ] && third="for (i = 0; i < n; i++) f[i] = d[i] - b[i];"
  cat > "$1.c" <<C
#include <stdio.h>
#define N $elements
double a[N], b[N], c[N], d[N], e[N], f[N];
void kernel(int n) {
  int i;
  for (i = 0; i < n; i++) a[i] = b[i] + c[i];
  for (i = 0; i < n; i++) d[i] = a[i] * e[i];
  $third
}
int main(void) {
  int i, r;
  double s = 0;
  for (i = 0; i < N; i++) { b[i] = i % 7; c[i] = i % 5; e[i] = i % 3; }
  for (r = 0; r < $repetitions; r++) kernel(N - r % 2);
  for (i = 0; i < N; i += 997) s += a[i] + d[i] + f[i];
  printf("%.1f\n", s);
  return 0;
}
C
}

seconds() { LC_ALL=C /usr/bin/time -f "%e" "./$1" > /dev/null 2> "time_$1" && tail -1 "time_$1"; }

for loops in 2 3; do
  name="stream$loops"
  program "$name" "$loops"
  cc -O2 -w -fwrapv "$name.c" -o "${name}_cc"
  "$bin/lorc" -optimize -kfuse -O2 -Fe"${name}_fused" "$name.c" > /dev/null 2>&1
  cmp <("./${name}_cc") <("./${name}_fused") > /dev/null || { echo "loop_fusion_bench: $name prints differently" >&2; exit 1; }
  t_cc=$(seconds "${name}_cc")
  t_fused=$(seconds "${name}_fused")
  awk -v l="$loops" -v p="$t_cc" -v s="$t_fused" 'BEGIN {
    printf "%d loops: seconds original %8.2f   fused %8.2f", l, p, s
    if (s > 0) printf "   ratio %6.2f", p / s
    printf "\n"
  }'
done
