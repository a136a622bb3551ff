#!/usr/bin/env bash
# Loops built from goto and do ... while into counted for loops, tested by running programs: each
# program is built with cc and with `lorc -optimize` (kernel output kept with -nocleanup), both are
# run and their outputs compared. The table covers the test at the top, the step before the test,
# the test at the bottom (do ... while, and a goto loop that leaves at the bottom), each continue
# relation, steps up and down, start values below, at and above the bound, and the index after
# the loop. With -kscalaropt=0 no loop is converted and the program still agrees.
# Usage: goto_loops.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > loops.c <<'C'
#include <stdio.h>

/* Top-tested goto loops: the test, the body, the step and the jump back (each relation, steps
   up and down). The index is printed after the loop. */
#define TOP(name, test, step) \
  static int name(int i, int n) { int s = 0; \
  L: if (test) goto out; s += i; step; goto L; \
  out: return s * 1000 + i; }
TOP(t_gt, i > n, i = i + 1)
TOP(t_ge, i >= n, i = i + 1)
TOP(t_ne, i == n, i = i + 1)
TOP(t_up2, i > n, i = i + 2)
TOP(t_lt, i < n, i = i - 1)
TOP(t_le, i <= n, i = i - 3)
TOP(t_mirror, n < i, i = i + 1)

/* A jump back to the top from inside the body goes on with the next trip. */
static int j_top(int i, int n) { int s = 0;
  L: if (i > n) goto out; s += i; i = i + 1; if (s > 20) goto L; s += 100; goto L;
  out: return s * 1000 + i; }

/* The step before the test. */
#define STEP_FIRST(name, test, step) \
  static int name(int i, int n) { int s = 0; \
  L: step; if (test) goto out; s += i; goto L; \
  out: return s * 1000 + i; }
STEP_FIRST(f_gt, i > n, i = i + 1)
STEP_FIRST(f_ge, i >= n, i = i + 1)
STEP_FIRST(f_lt, i < n, i = i - 2)

/* Bottom-tested loops: do ... while, and a goto loop whose test leaves at the bottom. */
#define BOTTOM(name, test, step) \
  static int name(int i, int n) { int s = 0; do { s += i; step; } while (test); return s * 1000 + i; }
BOTTOM(b_lt, i < n, i = i + 1)
BOTTOM(b_le, i <= n, i = i + 1)
BOTTOM(b_ne, i != n, i = i + 1)
BOTTOM(b_up3, i < n, i = i + 3)
BOTTOM(b_gt, i > n, i = i - 1)
BOTTOM(b_ge, i >= n, i = i - 2)
#define BOTTOM_EXIT(name, test, step) \
  static int name(int i, int n) { int s = 0; \
  L: s += i; step; if (test) goto out; goto L; \
  out: return s * 1000 + i; }
BOTTOM_EXIT(e_ge, i >= n, i = i + 1)
BOTTOM_EXIT(e_gt, i > n, i = i + 2)
BOTTOM_EXIT(e_le, i <= n, i = i - 1)

/* An unsigned loop: its DO loop is guarded by the comparison of its bounds (from 5 below a bound
   of 0 its limit n - 1 wraps: the loop ran through every unsigned value). */
static unsigned u_ge(unsigned i, unsigned n) { unsigned s = 0;
  L: if (i >= n) goto out; s += i; i = i + 1; goto L;
  out: return s * 1000 + i; }

/* A signed index against an unsigned bound compares unsigned: it stays a goto loop. */
static int m_ge(int i, unsigned n) { int s = 0;
  L: if (i >= n) goto out; s += i; i = i + 1; goto L;
  out: return s * 1000 + i; }

/* Not counted: they stay goto loops (the C front end ends them with a block IF around the jump
   back, which is neither WHILE shape). */
static int w_mul(int a, int n) { int x = 0; do { a = a * 2 + 1; x++; } while (a < n); return a * 100 + x; }
static int w_block(int a, int n) { int x = 0, y = 0;
  do { if (a > 3) { x++; y += a; } a = a * 2 + 1; } while (a < n); return a * 10000 + x * 100 + y; }
static int w_exit(int a, int n) { int x = 0, y = 0;
  L: if (a > 3) { x++; y += a; } if (y > 50) goto out; a = a * 2 + 1; if (a < n) goto L;
  out: return a * 10000 + x * 100 + y; }

/* The != loops run only from starts they reach: from above they would wrap around. */
typedef int (*loop_fn)(int, int);
static const struct { const char *name; loop_fn f; int below_only; } loops[] = {
  {"t_gt", t_gt, 0}, {"t_ge", t_ge, 0}, {"t_ne", t_ne, 1}, {"t_up2", t_up2, 0}, {"t_lt", t_lt, 0},
  {"t_le", t_le, 0}, {"t_mirror", t_mirror, 0}, {"j_top", j_top, 0}, {"f_gt", f_gt, 0}, {"f_ge", f_ge, 0}, {"f_lt", f_lt, 0},
  {"b_lt", b_lt, 0}, {"b_le", b_le, 0}, {"b_ne", b_ne, 1}, {"b_up3", b_up3, 0}, {"b_gt", b_gt, 0},
  {"b_ge", b_ge, 0}, {"e_ge", e_ge, 0}, {"e_gt", e_gt, 0}, {"e_le", e_le, 0}, {"w_mul", w_mul, 0},
  {"w_block", w_block, 0}, {"w_exit", w_exit, 0},
};

int main(void)
{
  /* Start values below, at and above the bound 7. */
  static const int starts[] = {0, 6, 7, 8, 12};
  unsigned k, j;
  for (k = 0; k < sizeof loops / sizeof loops[0]; k++) {
    printf("%s", loops[k].name);
    for (j = 0; j < (loops[k].below_only ? 2u : 5u); j++) printf(" %d", loops[k].f(starts[j], 7));
    printf("\n");
  }
  printf("u_ge %u %u %u %u %u\n", u_ge(0, 7), u_ge(7, 7), u_ge(9, 7), u_ge(0, 0), u_ge(5, 0));
  printf("m_ge %d %d %d\n", m_ge(0, 7), m_ge(-1, 7), m_ge(9, 7));
  return 0;
}
C

reference loops.c
for_count() { grep -c 'for ( ' "$1" || true; }

# -kunroll=1: no unrolling, whose remainder loops would change the loop counts checked below.
if build_and_compare converted loops.c -kunroll=1; then
  # The 20 counted loops and main's two (which stay while loops at level 0).
  n=$(for_count LOPT_converted.c)
  [ "$n" = 22 ] || fail "converted: $n for loops in the output, expected 22"
  g=$(grep -c 'goto ' LOPT_converted.c || true)
  [ "$g" = 4 ] || fail "converted: $g goto statements left, expected 4 (m_ge, w_mul, w_block, w_exit)"
  grep -q '((' LOPT_converted.c || fail "converted: no at-least-once limit for a do ... while loop"
  grep -qE 'utc#|tc#' LOPT_converted.c && fail "converted: a trip-count placeholder reached the output"
fi
if build_and_compare level0 loops.c -kscalaropt=0; then
  n=$(for_count LOPT_level0.c)
  [ "$n" = 0 ] || fail "level0: $n for loops in the output, expected none"
fi

finish "goto loops: all programs agree"
