#!/usr/bin/env bash
# Counted WHILE loops into DO loops, tested by running programs: each program is built with cc and
# with `lorc -optimize` (the real kernel, whose loop conversion runs at the default scalar level),
# both are run and their outputs compared; the kernel's output (kept with -nocleanup) shows which
# loops became for loops. With -kscalaropt=1 no loop is converted and the program still agrees.
# Usage: while_loops.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > loops.c <<'C'
#include <stdio.h>

/* Integer loops, up and down, with steps 1 and 2; the counts -5 and 0 run no time. */
static int sum_to(int n) { int i = 0, s = 0; while (i < n) { s += i; i++; } return s * 1000 + i; }
static int down(int i) { int s = 0; while (i >= 0) { s += i; i--; } return s * 100 + i; }
static int step2(int n) { int i = 1, s = 0; while (n > i) { s += i; i += 2; } return s * 1000 + i; }
static int after(int n) { int i = 0, s = 0, t = 0; while (i <= n) { s += i; i++; t += 3; } return s + t + i; }

/* Unsigned loops: guarded, so that the adjusted limit cannot wrap (n - 1 for n = 0). */
static unsigned usum(unsigned n) { unsigned i = 0, s = 0; while (i < n) { s += i; i++; } return s * 1000 + i; }
static unsigned udown(unsigned i, unsigned b) { unsigned s = 0; while (i > b) { s += i; i--; } return s * 1000 + i; }

/* Pointer loops: the pointer's final value is used after the loop. */
static long fill(int *p, int *e) { int *start = p; while (p < e) { *p = 7; p = p + 1; } return p - start; }
static long upto(int *p, int *e) { int *start = p; long s = 0; while (p <= e) { s += *p; p++; } return s * 100 + (p - start); }
static long back(const char *p, const char *b) { long s = 0; while (p > b) { s += *p; p--; } return s * 1000 + (p - b); }
static long skip(int *p, int *e) { long s = 0; for (; p < e; p++) { if (*p < 0) continue; s += *p; } return s; }

/* Stepped by 2: not converted (the final pointer would be wrong), and still right. */
static long fill2(int *p, int *e) { int *start = p; while (p < e) { *p = 2; p = p + 2; } return p - start; }

/* Loops that stay while loops. */
static int early(int n) { int i = 0, s = 0; while (i < n) { if (s > 20) break; s += i; i++; } return s * 100 + i; }
static int bound(int n) { int i = 0, s = 0; while (i < n) { s += i; i++; n--; } return s * 100 + i; }

int main(void)
{
    int a[12], k;
    char text[8] = "abcdefg";
    for (k = 0; k < 12; k++) a[k] = k - 3;
    printf("sum_to %d %d %d\n", sum_to(10), sum_to(0), sum_to(-5));
    printf("down %d %d\n", down(5), down(-3));
    printf("step2 %d %d %d\n", step2(10), step2(11), step2(0));
    printf("after %d %d\n", after(4), after(-1));
    printf("usum %u %u\n", usum(10), usum(0));
    printf("udown %u %u %u\n", udown(10, 3), udown(2, 5), udown(4294967295u, 4294967290u));
    printf("skip %ld %ld\n", skip(a, a + 12), skip(a + 6, a + 2));
    printf("fill %ld %ld", fill(a, a + 10), fill(a + 5, a + 2));
    for (k = 0; k < 12; k++) printf(" %d", a[k]);
    printf("\nupto %ld %ld\n", upto(a + 8, a + 11), upto(a + 4, a + 1));
    printf("back %ld %ld\n", back(text + 6, text), back(text, text + 3));
    printf("fill2 %ld %ld", fill2(a, a + 9), fill2(a + 3, a));
    for (k = 0; k < 12; k++) printf(" %d", a[k]);
    printf("\nearly %d bound %d\n", early(100), bound(9));
    return 0;
}
C

reference loops.c
build() { build_and_compare "$1" loops.c "${@:2}"; }  # build NAME LORC-OPTIONS...

# for loops in the kernel's output: main's four (its three loops and the copy loop of an
# initializer, made by the front end) and the converted loops.
for_count() { grep -c 'for ( ' "$1" || true; }

# -kunroll=1: no unrolling, whose remainder loops would change the loop counts checked below.
if build converted -kunroll=1; then
  # Ten loops convert: six integer loops (two of them guarded) and four pointer loops; fill2, early
  # and bound stay while loops.
  n=$(for_count LOPT_converted.c)
  [ "$n" = 14 ] || fail "converted: $n for loops in the output, expected 14"
  w=$(grep -c 'while ( ' LOPT_converted.c || true)
  [ "$w" = 3 ] || fail "converted: $w while loops in the output, expected 3"
  grep -qE 'p (\+=  |= p \+ )_Ldi[0-9]+ \+ 1;' LOPT_converted.c || fail "converted: no final pointer assignment"
fi
if build level1 -kscalaropt=1; then
  n=$(for_count LOPT_level1.c)
  [ "$n" = 4 ] || fail "level1: $n for loops in the output, expected main's 4"
fi

finish "while loops: all programs agree"
