#!/usr/bin/env bash
# Search-loop rewriting through the whole kernel: the comparison loop (X replaced by Y in A and B,
# then A != B and a relation between them deciding a RETURN) for each relation, with and without
# an ELSE and with a second action after the inner IF, built with cc and with `lorc -optimize`
# and run on a table of inputs (A = X, B = X, A == B only after the replacement). The rewritten
# loops test A != B first; the shapes to leave alone stay as written.
# Usage: search_loops.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > search.c <<'C'
#include <stdio.h>

int p0[8], q0[8];
int bump(int v) { return v + 1; }

#define HEAD(name) \
  int name(int n, int x, int y) { \
    int i, p[8], q[8]; \
    for (i = 0; i < 8; i++) { p[i] = p0[i]; q[i] = q0[i]; } \
    for (i = 0; i < n; i++) { \
      if (p[i] == x) p[i] = y; \
      if (q[i] == x) q[i] = y;
#define TAIL return -9; }
/* Rewritten: the inner IF with an ELSE, with a second action after it, and alone. */
#define WITH_ELSE(name, rel) HEAD(name) if (p[i] != q[i]) { if (p[i] rel q[i]) return -1; else return 1; } } TAIL
#define AFTER(name, rel) HEAD(name) if (p[i] != q[i]) { if (p[i] rel q[i]) return -1; return i; } } TAIL
#define ALONE(name, rel) HEAD(name) if (p[i] != q[i]) { if (p[i] rel q[i]) return i; } } TAIL
WITH_ELSE(else_lt, <) WITH_ELSE(else_le, <=) WITH_ELSE(else_eq, ==) WITH_ELSE(else_ne, !=) WITH_ELSE(else_gt, >) WITH_ELSE(else_ge, >=)
AFTER(after_lt, <) AFTER(after_le, <=) AFTER(after_ge, >=)
ALONE(alone_lt, <) ALONE(alone_le, <=) ALONE(alone_eq, ==) ALONE(alone_ge, >=) ALONE(alone_gt, >)

/* Left alone: a side effect, one base symbol, an address-taken symbol, an inner loop, a GOTO out. */
int side(int n, int x, int y) {
  int i, p[8], q[8];
  for (i = 0; i < 8; i++) { p[i] = p0[i]; q[i] = q0[i]; }
  for (i = 0; i < n; i++) {
    if (p[bump(i) - 1] == x) p[bump(i) - 1] = y;
    if (q[i] == x) q[i] = y;
    if (p[bump(i) - 1] != q[i]) { if (p[bump(i) - 1] < q[i]) return -1; else return 1; }
  }
  return -9;
}
int shared(int n, int x, int y) {
  int i, p[16];
  for (i = 0; i < 8; i++) { p[i] = p0[i]; p[i + 8] = q0[i]; }
  for (i = 0; i < n; i++) {
    if (p[i] == x) p[i] = y;
    if (p[i + 8] == x) p[i + 8] = y;
    if (p[i] != p[i + 8]) { if (p[i] < p[i + 8]) return -1; else return 1; }
  }
  return -9;
}
int *seen;
int taken(int n, int x, int y) {
  int i, p[8], q[8];
  seen = &y;
  for (i = 0; i < 8; i++) { p[i] = p0[i]; q[i] = q0[i]; }
  for (i = 0; i < n; i++) {
    if (p[i] == x) p[i] = y;
    if (q[i] == x) q[i] = y;
    if (p[i] != q[i]) { if (p[i] < q[i]) return -1; else return 1; }
  }
  return -9;
}
int tally[8];
int inner(int n, int x, int y) {
  int i, j, p[8], q[8];
  for (i = 0; i < 8; i++) { p[i] = p0[i]; q[i] = q0[i]; }
  for (i = 0; i < n; i++) {
    for (j = 0; j < i % 3; j++) tally[j] += q[i];
    if (p[i] == x) p[i] = y;
    if (q[i] == x) q[i] = y;
    if (p[i] != q[i]) { if (p[i] < q[i]) return -1; else return 1; }
  }
  return -9;
}
int jump(int n, int x, int y) {
  int i, p[8], q[8];
  for (i = 0; i < 8; i++) { p[i] = p0[i]; q[i] = q0[i]; }
  for (i = 0; i < n; i++) {
    if (p[i] > 50) goto out;
    if (p[i] == x) p[i] = y;
    if (q[i] == x) q[i] = y;
    if (p[i] != q[i]) { if (p[i] < q[i]) return -1; else return 1; }
  }
  return -9;
out:
  return -7;
}

typedef int (*search_fn)(int, int, int);
int main(void) {
  static const search_fn f[] = {else_lt, else_le, else_eq, else_ne, else_gt, else_ge, after_lt, after_le, after_ge,
                                alone_lt, alone_le, alone_eq, alone_ge, alone_gt, side, shared, taken, inner, jump};
  /* The rows: A = X, B = X, A == B only after the replacement (1 and 2 with X 1, Y 2), equal values, plain. */
  static const int rows[][4] = {{1, 2, 1, 2}, {2, 1, 1, 2}, {1, 2, 1, 3}, {3, 1, 1, 3}, {4, 4, 1, 2}, {5, 2, 7, 8},
                                {2, 5, 7, 8}, {60, 2, 1, 2}};
  int r, k, s;
  for (r = 0; r < 8; r++) {
    for (k = 0; k < 8; k++) { p0[k] = k == 5 ? rows[r][0] : k; q0[k] = k == 5 ? rows[r][1] : k; }
    for (s = 0; s < (int)(sizeof f / sizeof f[0]); s++) printf("%d ", f[s](8, rows[r][2], rows[r][3]));
    printf("\n");
  }
  return 0;
}
C
reference search.c
build_and_compare srch search.c

body_of() { awk -v f="$1" '$0 ~ "^[a-z]+ " f "\\(" {p=1} p {print} p && /^}/ {exit}' LOPT_srch.c | grep -v '^ *#'; }
# A rewritten loop tests A != B first, with the exit on A == B after the replacements.
# (The == and != relations of the inner IF fold under the A != B test before this phase.)
for f in else_lt else_le else_gt else_ge after_lt after_le after_ge alone_lt alone_le alone_ge alone_gt; do
  body_of "$f" | tr -d '\n ' | grep -qF 'i++){if(p[i]!=q[i]){if(p[i]==x)p[i]=y;if(q[i]==x)q[i]=y;if(p[i]==q[i])goto' ||
    fail "$f: not rewritten:
$(body_of "$f")"
done
for f in side shared taken inner jump; do
  body_of "$f" | grep -q 'goto l' && fail "$f: rewritten:
$(body_of "$f")"
done
finish "search loops: rewritten where the shape allows, and run as cc runs them"
