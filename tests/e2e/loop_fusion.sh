#!/usr/bin/env bash
# Loop fusion through the whole kernel, tested by running programs: runs of adjacent loops built
# with cc and with `lorc -optimize -kfuse` (also with -kconc, where DOALL loops fuse), run over
# bounds 0..7 and compared. The printed C shows which loops became one; the loop table carries
# message 80345 on each loop of a fusion.
# Without the option nothing fuses.
# Usage: loop_fusion.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > fu.c <<'C'
#include <stdio.h>

int a[64], b[64], c[64], d[64];
int bump(int v) { return v + 1; }

/* Fused: the same bounds. */
void same(int n) {
  int i, j;
  for (i = 0; i < n; i++) a[i] = i * 3;
  for (j = 0; j < n; j++) b[j] = a[j] + 1;
}
/* Fused under a normalised control: the same trip count. */
void shifted(int n) { int i, j; for (i = 0; i < n; i++) a[i] = i + 5; for (j = 1; j <= n; j++) c[j] = a[j - 1] * 2; }
/* The third reads what the second writes one trip ahead: the first two fuse. */
void three(int n) { int i; for (i = 0; i < n; i++) a[i] = i; for (i = 0; i < n; i++) b[i] = a[i] + 1; for (i = 0; i < n; i++) c[i] = b[i + 1]; }
/* The index is needed after the loops. */
int after(int n) { int i, j; for (i = 0; i < n; i++) a[i] = 2 * i; for (j = 0; j < n; j++) d[j] = a[j] - 1; return i * 100 + j; }
/* Never fused. */
/* A scalar or an index carries a value from the first loop into the second. */
void scalar(int n) { int i, j, s = 0; for (i = 0; i < n; i++) s = a[i] * 2 + 1; for (j = 0; j < n; j++) b[j] = s + j; }
void index_after(int n) { int i, j; for (i = 0; i < n; i++) a[i] = i + 3; for (j = 0; j < n; j++) b[j] = a[j] + i; }
void with_call(int n) { int i; for (i = 0; i < n; i++) a[i] = bump(i); for (i = 0; i < n; i++) b[i] = a[i]; }
void with_goto(int n) { int i; for (i = 0; i < n; i++) { if (a[i] > 40) goto out; a[i] = i; } out: for (i = 0; i < n; i++) b[i] = a[i]; }
void with_io(int n) { int i; for (i = 0; i < n; i++) printf("%d ", a[i]); for (i = 0; i < n; i++) b[i] = a[i] + 2; printf("\n"); }
void with_pointer(int n, int *p) { int i; for (i = 0; i < n; i++) a[i] = *p + i; for (i = 0; i < n; i++) b[i] = a[i] + 1; }

void show(const char *name, long r) {
  int k; long h = r;
  for (k = 0; k < 64; k++) h = h * 31 + a[k] * 7 + b[k] * 5 + c[k] * 3 + d[k];
  printf("%s %ld\n", name, h);
}

int main(void) {
  int n;
  for (n = 0; n <= 7; n++) {
    same(n); show("same", n); shifted(n); show("shifted", n); three(n); show("three", n);
    show("after", after(n)); with_call(n); show("call", n); with_goto(n); show("goto", n);
    with_io(n); show("io", n); with_pointer(n, d); show("pointer", n);
    scalar(n); show("scalar", n); index_after(n); show("index_after", n);
  }
  return 0;
}
C
reference fu.c
build_and_compare fz fu.c -kfuse -kunroll=1
cp fu.out LIST_fz.txt
build_and_compare nf fu.c -kunroll=1
cp fu.out LIST_nf.txt
# DOALL loops fuse too: the concurrent build agrees.
build_and_compare fc fu.c -kconc -kfuse -kunroll=1
grep -qF "Loop has been fused" fu.out || fail "the concurrent build fused nothing"

body_of() { awk -v f="$1" '$0 ~ "^[a-z]+ " f "\\(" {p=1} p {print} p && /^}/ {exit}' "${2:-LOPT_fz.c}" | grep -v '^#'; }
loops_in() { body_of "$1" "${2:-LOPT_fz.c}" | grep -c 'for (' || true; }
expect_loops() {  # expect_loops FUNCTION COUNT [FILE]
  [ "$(loops_in "$1" "${3:-LOPT_fz.c}")" = "$2" ] || fail "$1: expected $2 loop(s) in:
$(body_of "$1" "${3:-LOPT_fz.c}")"
}
expect_loops same 1
expect_loops shifted 1
expect_loops three 2
expect_loops after 1
for f in with_call with_goto with_io with_pointer scalar index_after; do
  [ "$(loops_in "$f")" -ge 2 ] || fail "$f: no fusion expected: $(body_of "$f")"
done
# The fused loop runs on a new index; the shifted one from 1 to the trip count.
body_of same | grep -qE 'for \( (i|j) = ' && fail "same: the fused loop should run on a new index: $(body_of same)"
body_of shifted | grep -qE 'for \( [A-Za-z_0-9]+ = 1; ' || fail "shifted: a normalised control expected: $(body_of shifted)"
# Without the option nothing fuses.
for f in same shifted after; do expect_loops "$f" 2 LOPT_nf.c; done
expect_loops three 3 LOPT_nf.c
# 80345 in the loop table on every loop that took part in a fusion, the surviving one and the
# absorbed one (whose block is gone): per unit, the loops that show it.
fused_in() {  # fused_in UNIT: the count of 80345 lines in the unit's loop table
  awk -v u="$1" '/Loop Table  / && $1 != "--------------------------------" {cur = $1}
    cur == u && /Loop has been fused with others to reduce overhead\./ {n++} END {print n + 0}' LIST_fz.txt
}
while read -r unit count; do
  [ "$(fused_in "$unit")" = "$count" ] || fail "$unit: expected 80345 on $count loop(s), got $(fused_in "$unit")"
done <<'T'
same 2
shifted 2
three 2
after 2
scalar 0
index_after 0
with_call 0
with_goto 0
with_io 0
with_pointer 0
T
grep -qF "Line:9  OPT  Loop has been fused" LIST_fz.txt || fail "no 80345 on line 9"
grep -qF "Line:10  OPT  Loop has been fused" LIST_fz.txt || fail "no 80345 on the absorbed loop's line 10"
grep -qE '^for j +1 +10 "fu.c"' LIST_fz.txt || fail "the absorbed loop's record is missing"
grep -qF "Loop has been fused" LIST_nf.txt && fail "no fusion expected without the option"
finish "loop fusion: the programs agree"
