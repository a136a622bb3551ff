#!/usr/bin/env bash
# Pragma lines the kernel passes through, tested on programs built with cc and with
# `lorc -optimize`, run and compared:
#   - a passed-through line keeps its place before the statement that follows it in the source,
#     loops included (while, do, for with and without braces, switch, if, an OpenMP loop), and a
#     line inside a loop body stays there; the kernel's output is built again with -fopenmp, where
#     `#pragma omp parallel for` must stand right before its for loop, and run;
#   - gcc's and cl's `#pragma message("...")`, a `#pragma GCC ...` line and a pragma of unknown
#     words, at file level and inside a function, pass through and leave the next line alone; a
#     message longer than a name (200 characters), at file level and in a function, is printed
#     whole, its closing quote kept, and goes on over lines with backslash-newline.
# Usage: pragma_lines.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > placed.c <<'C'
#include <stdio.h>
static int g(int a, int b) { int s = 0;
  if (a) s = 1;
#pragma mark_after_if
  if (b) s += 2;
#pragma mark_after_second_if
  while (s < 10) if (s & 1) s += 3; else s += 1;
#pragma mark_after_while
  s++;
  return s; }
int main(void) { int a[64]; int i, j, s = 0, k = 0;
#pragma mark_while
  while (k < 8) { a[k] = k; k++; }
#pragma mark_do
  do { k--; s += a[k]; } while (k > 0);
#pragma mark_switch
  switch (s) { case 28: s++; break; default: s--; }
#pragma mark_if
  if (s > 3) { s += 2; }
#pragma mark_for
  for (i = 0; i < 8; i++) s += i;
  for (i = 0; i < 8; i++) {
#pragma mark_inside_for
    s += a[i];
  }
#pragma scop
  for (i = 0; i < 8; i++) {
    for (j = 0; j < 8; j++) a[i*8+j] = i + j;
  }
#pragma endscop
#pragma omp parallel for private(j)
  for (i = 0; i < 8; i++) for (j = 0; j < 8; j++) a[i*8+j] = a[i*8+j] * j;
  for (i = 0; i < 64; i++) s += a[i];
  printf("%d %d %d\n", s, g(0, 1), g(1, 0)); return 0; }
C

long_text=$(printf 'x%.0s' $(seq 200))
cat > messages.c <<C
#include <stdio.h>
#pragma message("$long_text")
#pragma message("at file level")
#pragma GCC diagnostic ignored "-Wunused"
#pragma weird stuff (( here
int main(void) { int x = 3;
#pragma message ("inside")
  x = x + 1;
#pragma message("in main $long_text")
#pragma message("before a loop")
  while (x < 10) x = x * 2;
  printf("%d\\n", x); return 0; }
C

# The brace depth (in main or g) at each `# pragma mark...`, `# pragma scop` or `# pragma endscop`
# line, as "name depth" lines, and the first statement line after each (line directives skipped).
depths() {
  awk '/^(static )?int (main|g)\(/ { inside = 1; depth = 0 }
       inside && /^# *pragma/ { name = $3; printf "%s %d\n", name, depth; want = name; next }
       inside && /^# *(line )?[0-9]/ { next }
       inside && want != "" && NF > 0 { printf "%s next %s\n", want, $1; want = "" }
       inside { n = gsub(/\{/, "{"); m = gsub(/\}/, "}"); depth += n - m; if (depth == 0 && m > 0) inside = 0 }' "$1"
}

reference placed.c
# -kunroll=1: the statements that follow each pragma are those before unrolling.
if build_and_compare lplaced placed.c -kunroll=1; then
  got=$(depths LOPT_lplaced.c)
  expect="mark_after_if 1
mark_after_if next if
mark_after_second_if 1
mark_after_second_if next while
mark_after_while 1
mark_after_while next s++;
mark_while 1
mark_while next for
mark_do 1
mark_switch 1
mark_switch next switch
mark_if 1
mark_if next if
mark_for 1
mark_for next for
mark_inside_for 2
mark_inside_for next s
scop 1
scop next for
endscop 1
omp 1
omp next for"
  # The do loop may start with its bound's temporary: only its depth is fixed.
  got=$(grep -v '^mark_do next' <<< "$got")
  [ "$got" = "$expect" ] || fail "placed: pragma lines out of place:
$got
expected:
$expect"
  if cc -w -fopenmp LOPT_lplaced.c -o openmp 2> openmp.log; then
    got=$(OMP_NUM_THREADS=4 ./openmp) || fail "openmp: exited with $?"
    [ "$got" = "$expected" ] || fail "openmp: output differs: $got, expected $expected"
  else
    fail "the kernel's output does not build with -fopenmp"
    cat openmp.log >&2
  fi
fi

reference messages.c
if build_and_compare lmessages messages.c; then
  # The printer continues a long line with backslash-newline, which C splices (also in a string).
  sed -e ':a' -e '/\\$/N; s/\\\n//; ta' LOPT_lmessages.c > spliced.c
  for line in '# *pragma message *\( *"at file level" *\)' '# *pragma GCC diagnostic ignored "-Wunused"' \
              '# *pragma weird stuff \( \( here' '# *pragma message *\( *"inside" *\)' \
              '# *pragma message *\( *"before a loop" *\)' "# *pragma message *\\( *\"$long_text\" *\\)" \
              "# *pragma message *\\( *\"in main $long_text\" *\\)"; do
    grep -Eq "^$line" spliced.c || fail "messages: no line matching $line in the kernel's output"
  done
fi

finish "pragma lines: all in place, all programs agree"
