#!/usr/bin/env bash
# A printf-heavy loop built with `lorc -optimize` with and without -stdio: the run time of each
# program (output to /dev/null) and of the rewritten one relative to the original.
#
# Usage: bench/io_calls_bench.sh [bin directory] [iterations]
# (defaults: build/default/bin, 3000000)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="$(realpath "${1:-$here/../build/default/bin}")"
iterations="${2:-3000000}"
[ -x "$bin/lorc" ] || { echo "io_calls_bench: no lorc in $bin" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > loop.c <<C
#include <stdio.h>

int main(void) {
  int i;
  unsigned sum = 0;
  for (i = 0; i < $iterations; i++) {
    sum += (unsigned)i * 2654435761u;
    printf("i=%d sum=%u x=%x|%5d|%c\n", i, sum, sum, i % 1000, 'a' + i % 26);
    puts("row");
  }
  return 0;
}
C

build() { "$bin/lorc" -optimize "$@" > /dev/null 2>&1; }
seconds() { LC_ALL=C /usr/bin/time -f "%e" "./$1" > /dev/null 2> "time_$1" && tail -1 "time_$1"; }

build -Feplain loop.c
build -kstdio -Festdio loop.c
cmp <(./plain) <(./stdio) > /dev/null || { echo "io_calls_bench: the two programs print differently" >&2; exit 1; }

t_plain=$(seconds plain)
t_stdio=$(seconds stdio)
awk -v n="$iterations" -v p="$t_plain" -v s="$t_stdio" 'BEGIN {
  printf "iterations       %12d\n", n
  printf "seconds plain    %12.2f\n", p
  printf "seconds -stdio   %12.2f\n", s
  if (s > 0) printf "speed-up         %12.2f\n", p / s
}'
