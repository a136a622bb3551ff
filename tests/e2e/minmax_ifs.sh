#!/usr/bin/env bash
# IFs that keep the larger or smaller of two values, tested by running programs: each program is
# built with cc and with `lorc -optimize` (the real kernel), both are run and their outputs
# compared. The kernel's output (kept with -nocleanup) shows which routines had an IF turned into
# MAX or MIN (the conditional-expression form the printer writes for them) and which kept it.
# With -kroundoff=1 the floating IFs stay IFs and the program still agrees.
# Usage: minmax_ifs.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > minmax.c <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <math.h>

struct pt { int x; double w; };
volatile int vol;
int glob;

/* Converted: the guarded assignment, every ordering and both operand orders. */
int c_lt(int x, int y) { if (x < y) x = y; return x; }
int c_le(int x, int y) { if (x <= y) x = y; return x; }
int c_gt(int x, int y) { if (x > y) x = y; return x; }
int c_ge(int x, int y) { if (x >= y) x = y; return x; }
int c_rev(int x, int y) { if (y < x) x = y; return x; }
unsigned c_uns(unsigned x, unsigned y) { if (x < y) x = y; return x; }
int c_chr(char x, char y) { if (x > y) x = y; return x; }
double c_dbl(double x, double y) { if (x < y) x = y; return x; }
int c_elem(int *unused, int i, int y) { int a[4] = {1, 5, 9, 13}; (void) unused; if (a[i] < y) a[i] = y; return a[0] + a[1] + a[2] + a[3]; }
int c_memb(int y) { struct pt p = {4, 0.0}; if (p.x > y) p.x = y; return p.x; }
/* Converted: the IF with ELSE and the assignment before an IF. */
int c_else(int a, int b) { int m; if (a > b) m = a; else m = b; return m; }
int c_else2(int a, int b) { int m; if (a < b) m = a; else m = b; return m; }
double c_elsed(double a, double b) { double m; if (a >= b) m = b; else m = a; return m; }
int c_before(int a, int b) { int m; m = a; if (a < b) m = b; return m; }
int c_before2(int a, int b) { int m; m = b; if (a > b) m = a; return m; }
unsigned char c_beforec(unsigned char a, unsigned char b) { unsigned char m; m = a; if (a >= b) m = b; return m; }
/* Converted over unsigned char values above 127, the result read in a sum: they compare as
   unsigned char, never through plain char. */
long c_uchs(const unsigned char *v) {
    long s = 0; int i;
    for (i = 0; i < 8; i++) { unsigned char a = v[i], b = v[7 - i], m; if (a < b) m = a; else m = b; s = s * 3 + m; }
    return s;
}

/* Kept: each of these IFs must stay as it is. */
int k_eq(int x, int y) { if (x == y) x = y + 0; return x; }
int k_two(int x, int y, int *where) { if (x < y) { x = y; *where = 1; } return x; }
int k_alias(int y, int b) { y = y + 1; if (y + 1 < b) y = b; return y; }
int k_label(int c, int x, int y) { if (c) goto in; if (x < y) { in: x = y; } return x; }
int k_float(int i, float f) { if (i < f) i = f; return i; }
unsigned k_mixed(unsigned u, int i) { if (u < i) u = i; return u; }
int k_vol(int y) { vol = 3; if (3 < y) vol = y; return vol; }
int k_ptr(int *p, int y) { int m; int *q = &m; (void) q; m = *p; if (*p < y) m = y; return m; }
int k_side(int x) { if (x < glob++) x = glob; return x; }
/* Comparisons of absolute values: annotated for the reductions, printed as the IFs they were. */
int k_abs(int x, int y) { if (abs(x) < abs(y)) x = y; return x; }
double k_fabs(double x, double y) { if (fabs(x) >= fabs(y)) x = y; return x; }

int main(void)
{
    static const unsigned char high[8] = {200, 3, 130, 127, 255, 0, 128, 90};
    int v[] = {-3, 0, 7, 7, 100};
    int i, j, p = 5, s = 0;
    double d[] = {-1.5, 0.0, 2.25};
    for (i = 0; i < 5; i++)
        for (j = 0; j < 5; j++) {
            int x = v[i], y = v[j];
            printf("%d %d %d %d %d %u %d %d %d %d|", c_lt(x, y), c_le(x, y), c_gt(x, y), c_ge(x, y), c_rev(x, y),
                   c_uns((unsigned) x, (unsigned) y), c_chr((char) x, (char) y), c_elem(0, j % 4, y), c_memb(y), 0);
            printf("%d %d %d %d %u|", c_else(x, y), c_else2(x, y), c_before(x, y), c_before2(x, y),
                   (unsigned) c_beforec((unsigned char) x, (unsigned char) y));
            printf("%d %d %d %d %d %u %d %d\n", k_eq(x, y), k_two(x, y, &s), k_alias(x, y), k_label(i & 1, x, y),
                   k_float(x, (float) y), k_mixed((unsigned) x, y), k_vol(y), k_ptr(&p, y));
        }
    for (i = 0; i < 3; i++)
        for (j = 0; j < 3; j++) printf("%g %g\n", c_dbl(d[i], d[j]), c_elsed(d[i], d[j]));
    printf("%ld\n", c_uchs(high));
    s = k_side(1);
    printf("%d %d %d %d %g\n", k_float(16777217, 1.0f), s, glob, k_abs(-4, 3) + k_abs(2, -5), k_fabs(-1.5, 0.5));
    return 0;
}
C

reference minmax.c -lm
build() { build_and_compare "$1" minmax.c "${@:2}"; }  # build NAME LORC-OPTIONS...

# The text of one routine in the kernel's output: from its heading to the next routine.
routine() {  # routine FILE NAME
  awk -v n="$2" '$0 ~ "^[a-z].*[ *]" n " *\\(" { on = 1 } on && /^}/ { print; exit } on { print }' "$1"
}
# Whether the routine still holds an if statement.
has_if() { routine "$1" "$2" | grep -qE '^\s*if ?\('; }

if build converted; then
  for f in c_lt c_le c_gt c_ge c_rev c_uns c_chr c_dbl c_elem c_memb c_else c_else2 c_elsed c_before c_before2 \
           c_beforec c_uchs; do
    if has_if LOPT_converted.c "$f"; then fail "converted: $f kept its IF"; fi
    routine LOPT_converted.c "$f" | grep -q ' ? ' || fail "converted: $f has no MAX or MIN"
  done
  if routine LOPT_converted.c c_uchs | grep -q '(char )'; then fail "converted: c_uchs compares through char"; fi
  for f in k_eq k_two k_alias k_label k_float k_mixed k_vol k_ptr k_side k_abs k_fabs; do
    has_if LOPT_converted.c "$f" || fail "converted: $f lost its IF"
  done
fi
if build roundoff1 -kroundoff=1; then
  for f in c_dbl c_elsed; do
    has_if LOPT_roundoff1.c "$f" || fail "roundoff1: $f lost its IF"
  done
  if has_if LOPT_roundoff1.c c_lt; then fail "roundoff1: c_lt kept its IF"; fi
fi

finish "minmax ifs: all programs agree"
