#!/usr/bin/env bash
# The kernel's own cost over files of many small functions, and the kernel against `gcc -O2 -c`.
#
# The kernel runs as a build runs it: it prints the C (-cmp=out.c), without the listing.
#
# 1. Files of generated functions (each: L initialised locals, a loop over their sum and a call),
#    at two sizes: wall time and peak memory, microseconds per function at each size and the
#    growth of the peak per added function. Memory must stay bounded: the per-unit reset gives
#    back what a unit made, so a longer file may only cost what the file-level names of its
#    functions take (under 1,000 bytes a function), and the time per function stays flat. Every
#    run is at the default heap limit; a run that stops shows its status. Then deep trees: a
#    100,000-term sum, the same of a volatile variable, a 100,000-element initializer, a sum and
#    an initializer in one file, a 100,000-term sum inside a loop, and one function of 50,000
#    statements, plain and calling; the files that once stopped the kernel or took it seconds
#    (many functions of one statement a line, one function of thousands of IF pairs, long array
#    and structure initializers, see case_source); and long statements inside a loop (an IF over
#    a chain of &&, sums and differences of several kinds of terms) at three sizes, with the
#    growth of their time. The files of the cases are compared with gcc in part 3 as well.
# 2. The smaller file again with the IR checked after every phase step (LOR_CHECK_IR=1), to show
#    what the check costs; the other runs have it off (LOR_CHECK_IR=0), whatever the build default.
# 3. The kernel and `gcc -O2 -c` on the same preprocessed files: the generated ones, the largest
#    torture test, the largest of a few csmith programs, and the largest sources of zlib and
#    libiberty (both in the GCC source tarball); the ratio kernel/gcc per file, "slower" where the
#    kernel takes longer, and a last line with the largest ratio. Files whose source is not
#    installed are left out with a note.
#
# Usage: bench/kernel_bench.sh [lorckern] [small large] [locals...]
# (defaults: build/default/bin/lorckern, 2500 and 10000 functions, 8 and 32 locals)
# KERNEL_BENCH_GCC=0 leaves out part 3; KERNEL_BENCH_RUNS=N repeats each run N times (default 3).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
kernel="$(realpath "${1:-$here/../build/default/bin/lorckern}")"
small="${2:-2500}"
large="${3:-10000}"
shift $(($# < 3 ? $# : 3))
locals_list=("$@")
[ ${#locals_list[@]} -gt 0 ] || locals_list=(8 32)
[ -x "$kernel" ] || { echo "kernel_bench: no kernel at $kernel" >&2; exit 2; }
timer=/usr/bin/time
[ -x "$timer" ] || { echo "kernel_bench: $timer is needed for the peak memory" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# make_source N L FILE: N functions with L initialised locals, a loop and a call each.
make_source() {
  awk -v n="$1" -v l="$2" 'BEGIN {
    printf "extern int g(int);\n"
    for (i = 0; i < n; i++) {
      printf "int f%d(int a) {", i
      for (j = 0; j < l; j++) printf " int v%d = a + %d;", j, j
      printf " int s = 0; int k; for (k = 0; k < a; k++) s = s + k"
      for (j = 0; j < l; j++) printf " + v%d", j
      printf "; return g(s); }\n"
    }
  }' > "$3"
}

# Times are processor seconds (user and system) of the one process: the machine may be shared, and
# wall time then measures the neighbours as well.
# run_kernel FILE CHECK [ARGS...]: prints "seconds peak_kb status".
# Each run is repeated KERNEL_BENCH_RUNS times (default 3) and the shortest time kept, which is the
# one least disturbed by the neighbours.
runs="${KERNEL_BENCH_RUNS:-3}"
shortest() { awk 'NR == 1 || $1 < best { best = $1; line = $0 } END { print line }'; }
# Further arguments go to the kernel before the file.
run_kernel() {
  local dir status k file="$1" check="$2"
  shift 2
  dir="$(mktemp -d "$work/run.XXXXXX")"
  cp "$file" "$dir/in.c"
  for ((k = 0; k < runs; k++)); do
    status=0
    (cd "$dir" && LC_ALL=C LOR_CHECK_IR="$check" "$timer" -f "%U %S %M" -o "$dir/time" "$kernel" "$@" -nolist \
      -cmp=out.c in.c > /dev/null 2> "$dir/stderr") || status=$?
    tail -n 1 "$dir/time" | awk -v s="$status" '{ printf "%.2f %d %d\n", $1 + $2, $3, s }'
  done | shortest
  rm -rf "$dir"
}

echo "== generated functions (each: initialised locals, a loop, a call), default heap limit"
for l in "${locals_list[@]}"; do
  make_source "$small" "$l" "$work/gen_${small}_$l.c"
  make_source "$large" "$l" "$work/gen_${large}_$l.c"
  read -r ts ms ss < <(run_kernel "$work/gen_${small}_$l.c" 0)
  read -r tl ml sl < <(run_kernel "$work/gen_${large}_$l.c" 0)
  awk -v l="$l" -v s="$small" -v n="$large" -v ts="$ts" -v ms="$ms" -v ss="$ss" -v tl="$tl" -v ml="$ml" \
      -v sl="$sl" 'BEGIN {
    printf "%d locals:\n", l
    printf "  functions        %10d %10d\n", s, n
    printf "  status           %10d %10d\n", ss, sl
    printf "  seconds          %10.2f %10.2f\n", ts, tl
    printf "  us per function  %10.1f %10.1f   (x %.2f)\n", ts * 1e6 / s, tl * 1e6 / n, (ts > 0 ? (tl / n) / (ts / s) : 0)
    printf "  peak KB          %10d %10d\n", ms, ml
    printf "  growth bytes per added function: %.1f\n", (ml - ms) * 1024 / (n - s)
  }'
done

# Deep trees at the default heap limit: a 100,000-term sum (of a plain and of a volatile
# variable), a 100,000-element initializer, the sum and the initializer in one file, a
# 100,000-term sum inside a loop, and one function of 50,000 statements (x = x + a[k], and
# x = g(x) + k).
deep_source() {
  awk -v kind="$1" 'BEGIN {
    n = 100000
    printf "int printf(const char *, ...);\n"
    if (kind == "init" || kind == "both") {
      printf "int tab[%d] = {", n
      for (i = 0; i < n; i++) printf "%d,", i % 977
      printf "};\n"
    }
    if (kind == "statements") {
      # One function of 50,000 statements.
      printf "int g(int);\nint f(int x, int *a) {\n"
      for (i = 0; i < n / 2; i++) printf "  x = x + a[%d];\n", i % 9
      printf "  return x;\n}\nint main(void) { int a[9] = {1}; printf(\"%%d\\n\", f(0, a)); return 0; }\n"
      exit
    }
    if (kind == "calls") {
      # One function of 50,000 statements that call.
      printf "int g(int x) { return x ^ 5; }\nint f(int x) {\n"
      for (i = 0; i < n / 2; i++) printf "  x = g(x) + %d;\n", i % 9
      printf "  return x;\n}\nint main(void) { printf(\"%%d\\n\", f(0)); return 0; }\n"
      exit
    }
    printf "int main(void) {\n"
    if (kind == "loop") {
      # The sum inside a loop: the loop phases walk its tree as well.
      printf "  int i, x = 3; long s = 0;\n  for (i = 0; i < 100; i++) s += (x+1)"
      for (i = 2; i <= n; i++) printf " + (x+%d)", i
      printf ";\n  printf(\"%%ld\\n\", s);\n"
    } else if (kind == "init") {
      printf "  long r = 0; int i; for (i = 0; i < %d; i++) r += tab[i]; printf(\"%%ld\\n\", r);\n", n
    } else {
      printf "  %sint x = %s; int s = x", (kind == "volatile" ? "volatile " : ""), (kind == "both" ? "tab[5]" : "1")
      for (i = 1; i < n; i++) printf " + x"
      printf ";\n  printf(\"%%d\\n\", s);\n"
    }
    printf "  return 0;\n}\n"
  }' > "$2"
}
echo "== deep trees (100,000 terms or elements), default heap limit"
printf "%-28s %9s %9s %7s\n" file seconds peak_KB status
for kind in sum volatile init both loop statements calls; do
  deep_source "$kind" "$work/deep_$kind.c"
  read -r td md sd < <(run_kernel "$work/deep_$kind.c" 0)
  printf "%-28s %9.2f %9d %7d\n" "$kind" "$td" "$md" "$sd"
done

# Files that once stopped the kernel or took it seconds, at the default heap limit:
# - lines: N functions of 32 initialised locals, one statement a line, a loop over one of them
#   and a call (the listing's tables by line once grew with the file's line count: 8,000
#   functions stopped at the heap limit);
# - pairs: one function of N pairs `x = c + k; if (x > 3*k) y++;`, and the same with a loop after
#   them (the data-flow tables and the dominators of so many blocks);
# - array: a local array with an N-element initializer inside a nest of depth D (every pair of
#   the element stores was dependence-tested, and code floating compared every pair of them);
# - struct: a local structure array initialized with N scalars, read after it or never read (the
#   dead-store check walked from each element store over all later ones).
case_source() {
  awk -v kind="$1" -v n="$2" -v depth="${3:-1}" 'BEGIN {
    printf "int printf(const char *, ...);\n"
    if (kind == "lines") {
      printf "int h(int x) { return x ^ 3; }\n"
      for (i = 0; i < n; i++) {
        printf "int f%d(int a)\n{\n  int s = 0;\n  int k;\n", i
        for (j = 0; j < 32; j++) printf "  int v%d = a + %d;\n", j, 1000 + j
        printf "  for (k = 0; k < a; k++)\n    s = s + k * v0;\n  return s + h(a);\n}\n"
      }
      printf "int main(void)\n{\n  printf(\"%%d\\n\", f0(3) + f%d(4));\n  return 0;\n}\n", n - 1
    } else if (kind == "pairs" || kind == "pairs_loop") {
      printf "int f(int c)\n{\n  int x = 0, y = 0, i;\n"
      for (k = 0; k < n; k++) printf "  x = c + %d; if (x > 3*%d) y++;\n", k, k
      if (kind == "pairs_loop") printf "  for (i = 0; i < c; i++) y = y + i;\n"
      printf "  return x + y;\n}\nint main(void) { printf(\"%%d\\n\", f(5000)); return 0; }\n"
    } else if (kind == "array") {
      printf "int main(void)\n{\n  long s = 0;\n  int i, j, k;\n"
      if (depth >= 1) printf "  for (i = 0; i < 3; i++)\n"
      if (depth >= 2) printf "  for (j = 0; j < 3; j++)\n"
      if (depth >= 3) printf "  for (k = 0; k < 3; k++)\n"
      printf "  {\n    int t[%d] = {", n
      for (m = 0; m < n; m++) printf "%s%d", (m ? "," : ""), (m * 7) % 101
      printf "};\n    int m;\n    t[i %% %d] += 1;\n    for (m = 0; m < %d; m++) s += t[m];\n  }\n", n, n
      printf "  printf(\"%%ld\\n\", s);\n  return 0;\n}\n"
    } else {
      printf "struct S { int a; short b; long c; int d; };\nint main(void)\n{\n  long s = 0;\n  int m;\n"
      printf "  struct S t[%d] = {", n / 4
      for (m = 0; m < n; m++) printf "%s%d", (m ? "," : ""), (m * 7) % 101
      printf "};\n"
      if (kind == "struct") printf "  for (m = 0; m < %d; m++) s += t[m].a + t[m].b + t[m].c + t[m].d;\n", n / 4
      printf "  printf(\"%%ld\\n\", s);\n  return 0;\n}\n"
    }
  }' > "$4"
}
echo "== files that once stopped the kernel or took it seconds, default heap limit"
printf "%-28s %9s %9s %7s\n" file seconds peak_KB status
case_files=()
for c in "lines 2000" "lines 8000" "pairs 4000" "pairs 8000" "pairs_loop 4000" "pairs_loop 8000" \
  "array 1000 1" "array 1000 3" "array 4000 3" "struct 8000" "struct 16000" "struct_unused 16000"; do
  read -r kind n depth <<< "$c"
  name="case_${kind}_${n}${depth:+_$depth}"
  case_source "$kind" "$n" "${depth:-1}" "$work/$name.c"
  read -r tc mc sc < <(run_kernel "$work/$name.c" 0)
  printf "%-28s %9.2f %9d %7d\n" "${name#case_}" "$tc" "$mc" "$sc"
  case_files+=("$work/$name.c")
done
# Long statements inside a loop, at 10,000, 30,000 and 100,000 terms: an IF over a chain of
# a[i] != k joined by &&, a sum of (z+k) with z a local of the loop body, (a[i]+k) terms joined
# by -, a sum of (x+k) and s ^ (x+k) ^ ... Their trees are as deep as they are long, and every
# phase walks them: the time should grow with the terms (x 10 from the first size to the last),
# not with their square. They run at -heaplimit=2000 (the default limit holds the deep trees
# above, not these).
chain_source() {
  awk -v kind="$1" -v n="$2" 'BEGIN {
    printf "int printf(const char *, ...);\nint a[100];\nint main(void) {\n  int i, x = 3, c = 0; long s = 0;\n"
    printf "  for (i = 0; i < 100; i++) a[i] = i;\n"
    if (kind == "if_and") {
      printf "  for (i = 0; i < 100; i++)\n    if (a[i] != 1"
      for (k = 2; k <= n; k++) printf " && a[i] != %d", k
      printf ") c++;\n  printf(\"%%d\\n\", c);\n"
    } else if (kind == "local_sum") {
      printf "  for (i = 0; i < 100; i++) {\n    int z = i + x;\n    s += (z+1)"
      for (k = 2; k <= n; k++) printf " + (z+%d)", k
      printf ";\n  }\n  printf(\"%%ld\\n\", s);\n"
    } else {
      op = kind == "array_difference" ? "-" : (kind == "xor" ? "^" : "+")
      term = kind == "array_difference" ? "a[i]" : "x"
      printf "  for (i = 0; i < 100; i++) s %s (%s+1)", (kind == "xor" ? "= s ^" : "+="), term
      for (k = 2; k <= n; k++) printf " %s (%s+%d)", op, term, k
      printf ";\n  printf(\"%%ld\\n\", s);\n"
    }
    printf "  return 0;\n}\n"
  }' > "$3"
}
echo "== long statements in a loop (10,000, 30,000 and 100,000 terms), -heaplimit=2000"
printf "%-28s %9s %9s %7s\n" file seconds peak_KB status
for kind in if_and local_sum array_difference sum xor; do
  first=""
  for n in 10000 30000 100000; do
    chain_source "$kind" "$n" "$work/chain_${kind}_$n.c"
    read -r tc mc sc < <(run_kernel "$work/chain_${kind}_$n.c" 0 -heaplimit=2000)
    rm -f "$work/chain_${kind}_$n.c"
    printf "%-28s %9.2f %9d %7d\n" "${kind}_$n" "$tc" "$mc" "$sc"
    [ -n "$first" ] || first="$tc"
  done
  awk -v k="$kind" -v a="$first" -v b="$tc" 'BEGIN { if (a > 0) printf "  %s: x %.1f from 10,000 to 100,000 terms\n", k, b / a }'
done

l="${locals_list[0]}"
read -r t0 m0 s0 < <(run_kernel "$work/gen_${small}_$l.c" 0)
read -r t1 m1 s1 < <(run_kernel "$work/gen_${small}_$l.c" 1)
awk -v n="$small" -v l="$l" -v t="$t0" -v tc="$t1" -v mc="$m1" -v sc="$s1" 'BEGIN {
  printf "IR checked after every step (LOR_CHECK_IR=1), %d functions, %d locals:\n", n, l
  printf "  seconds %.2f against %.2f (x %.2f), %.1f us per function more, peak KB %d, status %d\n", tc, t,
         (t > 0 ? tc / t : 0), (tc - t) * 1e6 / n, mc, sc
}'

[ "${KERNEL_BENCH_GCC:-1}" != 0 ] || exit 0

# ---- the kernel against gcc -O2 -c ----
# Preprocessed in C89 without the GNU extensions: headers the kernel reads without lorc's
# pre-optimization.
preprocess() { cc -E -P -std=gnu89 -U__GNUC__ "${@:3}" "$1" -o "$2"; }

files=()
for l in "${locals_list[@]}"; do files+=("$work/gen_${small}_$l.c" "$work/gen_${large}_$l.c"); done
files+=("${case_files[@]}")
tarball=/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz
if [ -f "$tarball" ]; then
  mkdir -p "$work/gcc"
  tar -xJf "$tarball" -C "$work/gcc" --wildcards '*/gcc/testsuite/gcc.c-torture/execute/*.c' '*/zlib/*' \
    '*/libiberty/*' '*/include/*' 2> /dev/null || true
  top="$(find "$work/gcc" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
  if [ -n "$top" ]; then
    # The largest torture test that the host compiler takes as C89.
    for f in $(ls -S "$top"/gcc/testsuite/gcc.c-torture/execute/*.c); do
      if cc -std=c89 -pedantic-errors -Wno-long-long -fsyntax-only "$f" 2> /dev/null; then
        preprocess "$f" "$work/torture_$(basename "$f")" && files+=("$work/torture_$(basename "$f")")
        break
      fi
    done
    for f in $(ls -S "$top"/zlib/*.c); do
      if preprocess "$f" "$work/zlib_$(basename "$f")" -I"$top/zlib" 2> /dev/null; then
        cc -E -P -I"$top/zlib" "$f" -o "$work/zlib_$(basename "$f" .c).gnu.c" 2> /dev/null || true
        files+=("$work/zlib_$(basename "$f")")
        break
      fi
    done
    # The largest libiberty source that preprocesses and compiles without its configure results.
    for f in $(ls -S "$top"/libiberty/*.c); do
      if preprocess "$f" "$work/libiberty_$(basename "$f")" -I"$top/include" -I"$top/libiberty" 2> /dev/null &&
        gcc -O0 -fsyntax-only -w "$work/libiberty_$(basename "$f")" 2> /dev/null; then
        files+=("$work/libiberty_$(basename "$f")")
        break
      fi
    done
  fi
else
  echo "(no GCC source tarball at $tarball: no torture, zlib or libiberty files)"
fi
if command -v csmith > /dev/null && [ -f /usr/include/csmith/csmith.h ]; then
  best="" best_size=0
  for seed in 1 2 3 4 5 6 7 8; do
    csmith --seed "$seed" -o "$work/cs$seed.c" > /dev/null 2>&1 || continue
    preprocess "$work/cs$seed.c" "$work/csmith_$seed.c" -DUNSAFE_FLOAT -I/usr/include/csmith 2> /dev/null || continue
    cc -E -P -DUNSAFE_FLOAT -I/usr/include/csmith "$work/cs$seed.c" -o "$work/csmith_$seed.gnu.c" 2> /dev/null || true
    size=$(wc -c < "$work/csmith_$seed.c")
    if [ "$size" -gt "$best_size" ]; then best="$work/csmith_$seed.c" best_size=$size; fi
  done
  [ -z "$best" ] || files+=("$best")
else
  echo "(no csmith: no csmith file)"
fi

echo "== the kernel against gcc -O2 -c on the same preprocessed files"
printf "%-34s %9s %9s %7s %7s\n" file kernel_s gcc_s ratio status
: > "$work/ratios"
for f in "${files[@]}"; do
  read -r tk mk sk < <(run_kernel "$f" 0)
  # gcc must compile the file for its time to count: a file preprocessed without __GNUC__ can
  # declare types gcc has built in (glibc's _Float32), and gcc then stops at once. Such a file is
  # timed as gcc's own preprocessing of the same source gives it (kept beside it as .gnu.c).
  g="$f"
  if ! gcc -O2 -w -fsyntax-only "$g" 2> /dev/null && [ -f "${f%.c}.gnu.c" ]; then g="${f%.c}.gnu.c"; fi
  gs=0
  : > "$work/gcc_times"
  for ((k = 0; k < runs; k++)); do
    "$timer" -f "%U %S" -o "$work/gcc_time" gcc -O2 -w -c "$g" -o "$work/gcc.o" 2> /dev/null || gs=$?
    tail -n 1 "$work/gcc_time" | awk '{ printf "%.2f\n", $1 + $2 }' >> "$work/gcc_times"
  done
  tg=$(shortest < "$work/gcc_times")
  [ "$gs" = 0 ] || { echo "$(basename "$f"): gcc -O2 -c failed ($gs): no ratio"; continue; }
  awk -v f="$(basename "$f")" -v tk="$tk" -v tg="$tg" -v sk="$sk" 'BEGIN {
    r = tg > 0 ? tk / tg : 0
    printf "%-34s %9.2f %9.2f %7.2f %7d%s\n", f, tk, tg, r, sk, (tk > tg ? "  slower" : "")
  }'
  awk -v f="$(basename "$f")" -v tk="$tk" -v tg="$tg" 'BEGIN { if (tg > 0) printf "%.2f %s\n", tk / tg, f }' >> "$work/ratios"
done
sort -rn "$work/ratios" | awk 'NR == 1 { printf "largest ratio kernel/gcc: %s (%s)%s\n", $1, $2, ($1 > 1 ? ", slower than gcc" : "") }'
