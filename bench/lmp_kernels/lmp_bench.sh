#!/usr/bin/env bash
# The parallel runtime's benchmark: kernels.c built serially with cc -O2 against kernels_lowered.c
# (the same kernels as the lowering prints them) built with cc -O2 -fopenmp and liblmp, run on 1,
# 2 and 4 processors. Prints the seconds of each kernel, its speed-up over the serial build, the
# cost of one fork and join, and whether the targets hold at 4 processors: matrix multiply at least
# 3x, stencil and dot product at least 2x, a fork under 10 microseconds. The checksums must agree.
# Usage: bench/lmp_kernels/lmp_bench.sh [liblmp.a]   (default build/default/lib/liblmp.a)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
archive=$(realpath "${1:-$here/../../build/default/lib/liblmp.a}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 "$here/kernels.c" -o "$work/serial"
cc -O2 -fopenmp -w "$here/kernels_lowered.c" "$archive" -o "$work/lowered"

value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }
check() { awk -v k="$1" '$1 == k { print $NF }' "$2"; }

"$work/serial" > "$work/serial.out"
echo "serial cc -O2: $(tr '\n' ';' < "$work/serial.out")"
status=0
for threads in 1 2 4; do
  OMP_NUM_THREADS=$threads "$work/lowered" > "$work/p$threads.out"
  line="$threads processors:"
  for kernel in matmul stencil dot; do
    [ "$(check "$kernel" "$work/p$threads.out")" = "$(check "$kernel" "$work/serial.out")" ] ||
      { echo "$kernel: checksum differs on $threads processors" >&2; status=1; }
    speedup=$(awk -v s="$(value "$kernel" "$work/serial.out")" -v p="$(value "$kernel" "$work/p$threads.out")" \
      'BEGIN { printf "%.2f", s / p }')
    line="$line $kernel $(value "$kernel" "$work/p$threads.out") s (${speedup}x)"
    if [ "$threads" = 4 ]; then
      target=2
      [ "$kernel" = matmul ] && target=3
      awk -v x="$speedup" -v t="$target" 'BEGIN { exit !(x >= t) }' ||
        { line="$line [below ${target}x]"; status=1; }
    fi
  done
  fork=$(value fork "$work/p$threads.out")
  line="$line; fork+join $fork us"
  if [ "$threads" = 4 ]; then
    awk -v f="$fork" 'BEGIN { exit !(f < 10) }' || { line="$line [not under 10 us]"; status=1; }
  fi
  echo "$line"
done
exit "$status"
