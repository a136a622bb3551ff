#!/usr/bin/env bash
# Pragmas of other tools (`#pragma scop`, `GCC diagnostic`, a word of no tool) around and inside
# loop nests, built with cc and with `lorc -optimize -kconc`, run and compared. Each program is also
# compiled with its pragma lines blanked (so the line numbers stay): before a nest, a passed-through
# pragma must leave the loop table (what each loop became, and the messages) as it is without it;
# the pragmas are printed in the source's order, none of them among the declarations (no
# declaration follows one in its function), and one inside a body stays between the same two
# statements. A pragma inside a loop body keeps that loop as written (the loop phases would not
# keep it in its place), so that case checks the place and the run only.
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
pragma_words() { sed -nE 's/^# *pragma +([A-Za-z_]+).*/\1/p' "$1" | grep -vxE 'pack|redefine_extname' | tr '\n' ' '; }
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

# name | expected neighbours of its pragmas ("-": not checked) | loop table as without the pragmas
cases="scop|-|yes
diag|-|yes
body|mark_between C A|no"

while IFS='|' read -r name neighbours same_table; do
  src=$name.c
  reference "$src"
  build_and_compare "l$name" "$src" -kconc || continue
  mkdir -p "with_$name" "plain_$name"
  cp "$src" "with_$name/"
  sed 's/^#pragma.*//' "$src" > "plain_$name/$src"
  for d in "with_$name" "plain_$name"; do
    (cd "$d" && "$bin/lorc" -optimize -kconc -nocleanup -c "$src" > lorc.log 2>&1) || fail "$name: lorc failed in $d"
  done
  out=with_$name/LOPT_$src
  [ "$(pragma_words "$out")" = "$(pragma_words "$src")" ] ||
    fail "$name: pragmas printed as [$(pragma_words "$out")], written as [$(pragma_words "$src")]"
  [ "$(declaration_after_pragma "$out")" = no ] || fail "$name: a pragma is printed among the declarations"
  if [ "$neighbours" != - ]; then
    got=$(pragma_neighbours "$out")
    [ "$got" = "$neighbours" ] || fail "$name: pragma between [$got], expected [$neighbours]"
  fi
  if [ "$same_table" = yes ]; then
    if ! diff <(loop_table "with_$name/${name}.out") <(loop_table "plain_$name/${name}.out") > table.diff; then
      fail "$name: the pragmas changed the loop table:"
      cat table.diff >&2
    fi
  fi
done <<< "$cases"

finish "passed-through pragmas: loops as without them, pragmas in place, all programs agree"
