#!/usr/bin/env bash
# The parallel path's benchmark: kernels.c (matrix multiply, two-array stencil, dot product) built
# serially with cc -O2 against a parallel build of the same kernels, run on 1, 2 and 4 processors.
# The parallel build is kernels_lowered.c (the kernels as the lowering prints them) built with
# cc -O2 -fopenmp and liblmp, or with --lorc kernels.c itself built by `lorc -optimize -kconc -O2`
# (then the count of fork calls in the printed C shows whether the kernel parallelized anything).
# Prints the seconds of each kernel, its speed-up over the serial build, the cost of one fork and
# join of an empty microtask and of one with an ordered section (from kernels_lowered.c), and
# whether the targets hold at 4 processors: matrix multiply at least 3x, stencil and dot product
# at least 2x, a fork under 10 microseconds, one with the ordered section (four processors in
# turn) under 30. The checksums must agree; exit status 1 when one differs or a target is missed.
# Usage: bench/lmp_kernels/lmp_bench.sh [liblmp.a]     (default build/default/lib/liblmp.a)
#        bench/lmp_kernels/lmp_bench.sh --lorc [bin]   (default build/default/bin; LORC_FLAGS adds
#                                                       options to the lorc command)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lorc_bin=
if [ "${1:-}" = --lorc ]; then
  lorc_bin=$(realpath "${2:-$here/../../build/default/bin}")
  archive=$(realpath "$lorc_bin/../lib/liblmp.a")
  [ -x "$lorc_bin/lorc" ] || { echo "lmp_bench: no lorc in $lorc_bin" >&2; exit 2; }
else
  archive=$(realpath "${1:-$here/../../build/default/lib/liblmp.a}")
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 "$here/kernels.c" -o "$work/serial"
cc -O2 -fopenmp -w "$here/kernels_lowered.c" "$archive" -o "$work/lowered"
program="$work/lowered"
if [ -n "$lorc_bin" ]; then
  cp "$here/kernels.c" "$work/kernels.c"
  # shellcheck disable=SC2086
  (cd "$work" && "$lorc_bin/lorc" -optimize -kconc -O2 -nocleanup ${LORC_FLAGS:-} -Fekernels_lorc kernels.c \
    > lorc.log 2>&1) || { echo "lmp_bench: lorc failed" >&2; cat "$work/lorc.log" >&2; exit 2; }
  program="$work/kernels_lorc"
  echo "lorc build: $(cat "$work"/*.c | grep -c "__lmp_fork(" || true) fork call(s) in the printed C"
fi

value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }
check() { awk -v k="$1" '$1 == k { print $NF }' "$2"; }

"$work/serial" > "$work/serial.out"
echo "serial cc -O2: $(tr '\n' ';' < "$work/serial.out")"
status=0
for threads in 1 2 4; do
  OMP_NUM_THREADS=$threads "$program" > "$work/p$threads.out"
  OMP_NUM_THREADS=$threads "$work/lowered" > "$work/f$threads.out"
  line="$threads processors:"
  for kernel in matmul stencil dot; do
    [ "$(check "$kernel" "$work/p$threads.out")" = "$(check "$kernel" "$work/serial.out")" ] ||
      { echo "$kernel: checksum differs on $threads processors" >&2; status=1; }
    speedup=$(awk -v s="$(value "$kernel" "$work/serial.out")" -v p="$(value "$kernel" "$work/p$threads.out")" \
      'BEGIN { printf "%.2f", (p > 0 ? s / p : 0) }')
    line="$line $kernel $(value "$kernel" "$work/p$threads.out") s (${speedup}x)"
    if [ "$threads" = 4 ]; then
      target=2
      [ "$kernel" = matmul ] && target=3
      awk -v x="$speedup" -v t="$target" 'BEGIN { exit !(x >= t) }' ||
        { line="$line [below ${target}x]"; status=1; }
    fi
  done
  for kind in fork ordered; do
    cost=$(value "$kind" "$work/f$threads.out")
    limit=10 label="fork+join"
    [ "$kind" = ordered ] && limit=30 label="ordered fork+join"
    line="$line; $label $cost us"
    if [ "$threads" = 4 ]; then
      awk -v f="$cost" -v l="$limit" 'BEGIN { exit !(f < l) }' || { line="$line [not under $limit us]"; status=1; }
    fi
  done
  [ "$(awk '$1 == "ordered" { print $5 }' "$work/f$threads.out")" = $((20000 * threads)) ] ||
    { echo "the ordered sections did not all run on $threads processors" >&2; status=1; }
  echo "$line"
done
exit "$status"
