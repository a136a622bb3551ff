#!/usr/bin/env bash
# Pragmas of other tools (`#pragma scop`, `GCC diagnostic`, `message`, a word of no tool) around and
# inside loop nests, built with cc and with `lorc -optimize -kconc`, run on 1 and 4 processors and
# compared. Each program is also compiled with its pragma lines blanked (so the line numbers stay):
# before a nest, a passed-through pragma must leave the loop table (what each loop became, and the
# messages) as it is without it; the pragmas are printed in the source's order (once per copy of
# the loop that holds them: the serial copy and the concurrent one), none of them among the
# declarations (no declaration follows one in its function), and one inside a body stays between
# the same two statements in every copy. A loop with such a pragma inside still runs concurrently
# (its unrolling and distribution, which would not keep the pragma in its place, are left out); one
# at the start or end of a body, which the concurrent form would move, keeps that loop as written.
# Usage: passed_pragma_loops.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > scop.c <<'C'
#include <stdio.h>
static double C[100][100], A[100][100];
void f(int n)
{
  int i, j;
#pragma scop
  for (i = 0; i < n; i++)
    for (j = 0; j < n; j++)
      C[i][j] = C[i][j] * 2.0 + A[i][j];
  for (i = 0; i < n; i++)
    for (j = 0; j < n; j++)
      A[i][j] = A[i][j] * 2.0;
#pragma endscop
}
int main(void) { int i, j; double s = 0;
  for (i = 0; i < 100; i++) for (j = 0; j < 100; j++) { C[i][j] = i - j; A[i][j] = i * j % 7; }
  f(100); f(37); f(0);
  for (i = 0; i < 100; i++) for (j = 0; j < 100; j++) s += C[i][j] + A[i][j];
  printf("%g %d\n", s, (int)C[3][4]); return 0; }
C

cat > diag.c <<'C'
#include <stdio.h>
static double x[200][50], y[200][50];
void g(int n, int m)
{
  int i, j;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused"
  for (i = 0; i < n; i++)
    for (j = 0; j < m; j++)
      x[i][j] = x[i][j] + y[i][j] * 3.0;
#pragma GCC diagnostic pop
}
int main(void) { int i, j; double s = 0;
  for (i = 0; i < 200; i++) for (j = 0; j < 50; j++) { x[i][j] = i; y[i][j] = j - i; }
  g(200, 50); g(7, 3);
  for (i = 0; i < 200; i++) for (j = 0; j < 50; j++) s += x[i][j];
  printf("%g\n", s); return 0; }
C

cat > body.c <<'C'
#include <stdio.h>
static double C[100][100], A[100][100];
void f(int n)
{
  int i, j;
  for (i = 0; i < n; i++)
    for (j = 0; j < n; j++) {
      C[i][j] = C[i][j] * 2.0 + A[i][j];
#pragma mark_between
      A[i][j] = A[i][j] * 0.5 + 1.0;
    }
}
int main(void) { int i, j; double s = 0;
  for (i = 0; i < 100; i++) for (j = 0; j < 100; j++) { C[i][j] = i - j; A[i][j] = i * j % 7; }
  f(100); f(37);
  for (i = 0; i < 100; i++) for (j = 0; j < 100; j++) s += C[i][j] + A[i][j];
  printf("%g\n", s); return 0; }
C

# The loop rows and messages of a listing.
loop_table() { grep -E '^ *[0-9]+\. |Line:' "$1"; }
# The words after `pragma` of a file's pragma lines, in order (the kernel's own pack line and the
# pre-optimization's symbol renames of the headers' asm labels left out).
pragma_words() { sed -nE 's/^# *pragma +([A-Za-z_]+).*/\1/p' "$1" | { grep -vxE 'pack|redefine_extname' || true; } | tr '\n' ' '; }
# "yes" when a declaration follows a passed-through pragma within its function.
declaration_after_pragma() {
  awk '/^[a-z].*\(/ { seen = 0 } /^# *pragma/ && !/pack|redefine_extname/ { seen = 1 }
       seen && /^ *(int|double) [_A-Za-z0-9]+;/ { found = 1 } END { print found ? "yes" : "no" }' "$1"
}
# Each pragma with the first word of the statements before and after it (blank and line-marker
# lines skipped; a subscripted name gives its name).
pragma_neighbours() {
  awk '/^ *$/ || /^# *[0-9]/ { next }
       /^# *pragma/ { name = $0; sub(/^# *pragma +/, "", name); sub(/[^A-Za-z_].*/, "", name)
                      if (name != "pack" && name != "redefine_extname") { before = last; want = 1 } next }
       { w = $1; sub(/\[.*/, "", w); if (want) { printf "%s %s %s\n", name, before, w; want = 0 } last = w }' "$1"
}

cat > inbody_diag.c <<'C'
#include <stdio.h>
static double a[3000], b[3000];
void h(int n)
{
  int i;
  for (i = 0; i < n; i++) {
    a[i] = b[i] + 1.0;
#pragma GCC diagnostic ignored "-Wunused"
    b[i] = 2.0 * a[i];
  }
}
int main(void) { int i; double s = 0;
  for (i = 0; i < 3000; i++) b[i] = i % 11;
  h(3000); h(5);
  for (i = 0; i < 3000; i++) s += a[i] - b[i] * 0.25;
  printf("%g\n", s); return 0; }
C

cat > inbody_message.c <<'C'
#include <stdio.h>
static int a[3000], b[3000];
void k(int n)
{
  int i;
  for (i = 0; i < n; i++) { a[i] = b[i] * 3; _Pragma("message(\"x\")") b[i] = a[i] - i; }
}
int main(void) { int i; long s = 0;
  for (i = 0; i < 3000; i++) b[i] = i % 17;
  k(3000);
  for (i = 0; i < 3000; i++) s += a[i] + 2 * b[i];
  printf("%ld\n", s); return 0; }
C

cat > inbody_ends.c <<'C'
#include <stdio.h>
static double a[3000], b[3000];
double first(int n)
{
  int i;
  double s = 0;
  for (i = 0; i < n; i++) {
#pragma mark_first
    s += a[i];
  }
  for (i = 0; i < n; i++) {
    b[i] = a[i] * 2;
#pragma mark_last
  }
  return s;
}
int main(void) { int i; double s;
  for (i = 0; i < 3000; i++) a[i] = i % 9;
  s = first(3000);
  for (i = 0; i < 3000; i++) s += b[i];
  printf("%g\n", s); return 0; }
C

# name | expected neighbours of its pragmas (";" between pragmas, "-": not checked) | loop table as without the pragmas
# ("yes"), or the loop row that must show ("^ *1\. Concurrent" ...)
cases="scop|-|yes
diag|-|yes
body|mark_between C A|^    1\. Concurrent  .*  1      6-8, 10-11 \"body.c\"
inbody_diag|GCC a b|^    1\. Concurrent  .*  1      6-7, 9-10 \"inbody_diag.c\"
inbody_message|message a b|^    1\. Concurrent  .*  1      6 \"inbody_message.c\"
inbody_ends|mark_first for s;mark_last b }|Line:11  NO   This loop keeps its form: a pragma in its body would leave its place\."

# Whether the printed words are the written ones, once or repeated (one run per copy of a loop).
words_repeated() {
  local printed=$1 written=$2 run=$2 k
  for k in 1 2 3 4; do
    [ "$printed" = "$run" ] && return 0
    run="$run$written"
  done
  return 1
}

while IFS='|' read -r name neighbours table; do
  src=$name.c
  reference "$src"
  build_and_compare "l$name" "$src" -kconc -kminconcurrent=10 || continue
  for threads in 1 4; do
    got=$(OMP_NUM_THREADS=$threads timeout 60 ./"l$name")
    [ "$got" = "$expected" ] || fail "$name on $threads processors: output differs"
  done
  mkdir -p "with_$name" "plain_$name"
  cp "$src" "with_$name/"
  sed -e 's/^#pragma.*//' -e 's/_Pragma("[^)]*)")//' "$src" > "plain_$name/$src"
  for d in "with_$name" "plain_$name"; do
    (cd "$d" && "$bin/lorc" -optimize -kconc -kminconcurrent=10 -nocleanup -c "$src" > lorc.log 2>&1) || fail "$name: lorc failed in $d"
  done
  out=with_$name/LOPT_$src
  written=$(pragma_words "$src")
  [ -n "$written" ] || written=$(sed -nE 's/.*_Pragma\("([A-Za-z_]+).*/\1 /p' "$src" | tr -d '\n')
  words_repeated "$(pragma_words "$out")" "$written" ||
    fail "$name: pragmas printed as [$(pragma_words "$out")], written as [$written]"
  [ "$(declaration_after_pragma "$out")" = no ] || fail "$name: a pragma is printed among the declarations"
  if [ "$neighbours" != - ]; then
    neighbours=${neighbours//;/$'\n'}
    got=$(pragma_neighbours "$out" | sort -u)
    [ "$got" = "$neighbours" ] || fail "$name: pragma between [$got], expected [$neighbours]"
  fi
  if [ "$table" = yes ]; then
    if ! diff <(loop_table "with_$name/${name}.out") <(loop_table "plain_$name/${name}.out") > table.diff; then
      fail "$name: the pragmas changed the loop table:"
      cat table.diff >&2
    fi
  elif ! grep -qE -- "$table" "with_$name/${name}.out"; then
    fail "$name: the loop table lacks [$table]:"
    loop_table "with_$name/${name}.out" >&2
  fi
done <<< "$cases"

# gcc's loop pragmas must stand right in front of their loop: also before a for that declares its
# index (not among the declarations) and before one that stays a WHILE loop (after the statement of
# its first clause, not before it), also of an unsigned long index that the loop validation makes
# a WHILE loop (its start before the pragma, no guard between); gcc refuses the program otherwise.
# One that no loop follows in the printed C (a do-while, a loop that goes away) stays as a comment.
cat > gcc_loops.c <<'C'
#include <stdio.h>
static int a[6][9];
static double d[1000];
static int bound = 7, trips;
int main(void)
{
  int k, e, f;
  double s = 0;
  unsigned long u = 0;
#pragma GCC unroll 4
  for (unsigned long i = 1; i <= 8; ++i)
    s += i;
#pragma GCC unroll 8
  for (unsigned long i = 1; i <= bound; ++i)
    s += i * 2;
#pragma GCC unroll 3
  do {
    s += u;
  } while (++u < 9);
#pragma GCC unroll 2
  for (trips = 0; trips < 1; ++trips)
    {}
  a[1][3] = 8;
  for (int b = 1; b <= 5; b++)
    for (int c0 = 0; c0 <= 5; c0++)
#pragma GCC unroll 0
      for (int c = 0; c <= 5; c++)
        a[b][c] = a[b][c + 2] & 216;
#pragma GCC ivdep
  for (int i = 0; i < 1000; i++) d[i] = i * 0.5;
#pragma GCC ivdep
  for (k = 0; k < 9;) k += 2;
  for (e = 0; e < 6; e++)
    for (f = 0; f < 9; f++) s += a[e][f] + d[e * 100 + f];
  printf("%g %d %lu %d\n", s, k, u, trips);
  return 0;
}
C
reference gcc_loops.c
for flags in "" "-kunroll=8" "-kfuse" "-kconc -kminconcurrent=1"; do
  # shellcheck disable=SC2086
  build_and_compare "lgcc${flags// /}" gcc_loops.c $flags || continue
  # Each pragma line, then (past line markers and blank lines) a loop header.
  if ! awk '/^# *pragma GCC/ { want = 1; next }
            want && (/^ *$/ || /^# *[0-9]/) { next }
            want { if ($1 !~ /^(for|while|do)/) bad = 1; want = 0 }
            END { exit bad }' "LOPT_lgcc${flags// /}.c"; then
    fail "gcc_loops $flags: a loop pragma is not right in front of a loop"
  fi
done

finish "passed-through pragmas: loops as without them or concurrent with them inside, pragmas in place, all programs agree"
