#!/usr/bin/env bash
# The loop-kernel benchmark: each program here built with gcc -O2, with `lorc -optimize -kconc -O2`
# (concurrent) and with `lorc -optimize -O2` (serial), run pinned to four processors
# (taskset -c 0-3, OMP_NUM_THREADS=4, each thread kept to one of them by libgomp's
# OMP_PROC_BIND=true), best of 3 (LOOP_KERNELS_RUNS). Prints per program the seconds of each build,
# gcc/lorc-conc and lorc-serial/lorc-conc (above 1: the concurrent build is faster), the fork calls
# in the printed C (the loops the kernel made concurrent), and the geometric means of the ratios.
# The concurrent build's output must be the gcc build's, at 1 and 4 threads and under liblmp's test
# orders (LMP_TEST_ORDER=reverse, shuffle); exit status 1 when one differs, 2 when a build fails.
#
# Usage: bench/loop_kernels/loop_kernels_bench.sh [bin-dir]   (default build/default/bin)
# LOOP_KERNELS_SMALL=1: tiny sizes (-DSMALL), one run each: a check of the outputs, not a timing.
# LOOP_KERNELS_ONLY="gemm durbin": those programs only. LORC_FLAGS: more options for both lorc builds.
# LOOP_KERNELS_CPUS: the four processors to pin to (default 0-3); OMP_PROC_BIND=false leaves the
# threads free to move among them.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="$(realpath "${1:-$here/../../build/default/bin}")"
[ -x "$bin/lorc" ] || { echo "loop_kernels_bench: no lorc in $bin" >&2; exit 2; }
small="${LOOP_KERNELS_SMALL:-}"
programs="${LOOP_KERNELS_ONLY:-gemm 2mm syrk trisolv jacobi1d jacobi2d heat3d maxloc doacross pointers durbin}"
define=
runs="${LOOP_KERNELS_RUNS:-3}"
cpus="${LOOP_KERNELS_CPUS:-0-3}"
pin=(taskset -c "$cpus")
if [ -n "$small" ]; then
  define=-DSMALL
  runs=1
fi
command -v taskset > /dev/null && taskset -c "$cpus" true 2> /dev/null || pin=()

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# best PROGRAM: the least wall seconds of $runs runs at four threads.
best() {
  local i start end t least=
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s.%N)
    OMP_PROC_BIND="${OMP_PROC_BIND:-true}" OMP_NUM_THREADS=4 "${pin[@]}" "$1" > /dev/null
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$least" ] || [ "$(echo "$t < $least" | bc -l)" = 1 ]; then least=$t; fi
  done
  printf "%.3f" "$least"
}

# build_lorc NAME DIR FLAGS...: lorc's build of NAME.c in DIR, its printed C kept.
build_lorc() {
  local name=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  cp "$here/$name.c" "$dir/"
  # shellcheck disable=SC2086
  (cd "$dir" && "$bin/lorc" "$@" -O2 $define -nocleanup ${LORC_FLAGS:-} -o "$name" "$name.c" > lorc.log 2>&1) ||
    { echo "loop_kernels_bench: lorc $* failed on $name.c" >&2; cat "$dir/lorc.log" >&2; exit 2; }
}

status=0
ratios_gcc=()
ratios_serial=()
printf "%-10s %9s %9s %11s %10s %13s %6s\n" program gcc lorc-conc lorc-serial gcc/conc serial/conc forks
for name in $programs; do
  [ -f "$here/$name.c" ] || { echo "loop_kernels_bench: no $name.c" >&2; exit 2; }
  gcc -O2 $define -o "$work/$name.gcc" "$here/$name.c" -lm ||
    { echo "loop_kernels_bench: gcc failed on $name.c" >&2; exit 2; }
  build_lorc "$name" "$work/$name.conc" -optimize -kconc
  build_lorc "$name" "$work/$name.serial" -optimize
  conc="$work/$name.conc/$name"
  forks=$(cat "$work/$name.conc"/LOPT_*.c | grep -cE '__lmp_fork\( *[A-Za-z_]' || true)

  expected=$("$work/$name.gcc")
  for order in "1 normal" "4 normal" "4 reverse" "4 shuffle" "3 shuffle"; do
    set -- $order
    got=$(if [ "$2" = normal ]; then OMP_NUM_THREADS=$1 "$conc"; else LMP_TEST_ORDER=$2 OMP_NUM_THREADS=$1 "$conc"; fi) ||
      { echo "$name: the concurrent build failed at $1 threads, order $2" >&2; status=1; continue; }
    [ "$got" = "$expected" ] ||
      { echo "$name: at $1 threads, order $2, the concurrent build prints \"$got\", gcc's \"$expected\"" >&2; status=1; }
  done
  got=$("$work/$name.serial/$name")
  [ "$got" = "$expected" ] ||
    { echo "$name: the serial build prints \"$got\", gcc's \"$expected\"" >&2; status=1; }

  [ -n "$small" ] && { printf "%-10s %9s %9s %11s %10s %13s %6s\n" "$name" - - - - - "$forks"; continue; }
  t_gcc=$(best "$work/$name.gcc")
  t_conc=$(best "$conc")
  t_serial=$(best "$work/$name.serial/$name")
  r_gcc=$(echo "$t_gcc / $t_conc" | bc -l)
  r_serial=$(echo "$t_serial / $t_conc" | bc -l)
  ratios_gcc+=("$r_gcc")
  ratios_serial+=("$r_serial")
  printf "%-10s %9s %9s %11s %9.2fx %12.2fx %6s\n" "$name" "$t_gcc" "$t_conc" "$t_serial" "$r_gcc" "$r_serial" "$forks"
done

geomean() { printf "%s\n" "$@" | awk '{ s += log($1); n++ } END { if (n) printf "%.2f", exp(s / n) }'; }
if [ ${#ratios_gcc[@]} -gt 0 ]; then
  printf "%-10s %9s %9s %11s %9sx %12sx\n" geomean "" "" "" "$(geomean "${ratios_gcc[@]}")" "$(geomean "${ratios_serial[@]}")"
fi
exit $status
