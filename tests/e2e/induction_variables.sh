#!/usr/bin/env bash
# Induction variables through the whole kernel, tested by running programs: each program is built
# with cc and with `lorc -optimize`, both are run and their outputs compared. Loops step second
# counters (k = k + 2; a[k] = i) with every kind of initial value, in nests, with trip counts 0
# and negative, for int, long, unsigned and short counters; the kernel's output must hold no
# substituted pair and no loop-count placeholder. Loop indices read after interchanged nests keep
# the values the written order gives them.
# Usage: induction_variables.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > counters.c <<'C'
#include <stdio.h>
#include <limits.h>

int a[1024];
void bump(int *p) { *p += 11; }

long constant_start(int n) { int i, k; k = 0; for (i = 0; i < n; i++) { k = k + 2; a[k & 1023] = i; } return k; }
long copied_start(int n, int m) { int i, k; k = m + 1; for (i = 0; i < n; i++) { a[k & 1023] += 1; k = k + 3; a[k & 1023] += i; } return k; }
long no_start(int n, int k) { int i; for (i = n; i > 0; i -= 2) { k = k - 5; a[k & 1023] += i; } return k; }
long after_call(int n) { int i, k; k = 0; bump(&k); for (i = 0; i < n; i++) { k = k + 2; a[k & 1023] += i; } return k; }
long nest(int n, int m) {
  int i, j, k, q; k = 7; q = 1;
  for (i = 0; i < n; i++) {
    q = q + 4;
    for (j = 0; j < m; j++) { k = k + 2; a[(k + q) & 1023] += j; }
    a[(k + i) & 1023] += 1;
  }
  return k * 1000 + q;
}
long types(int n) {
  int i; long q = 1; unsigned u = 4000000000u; short s = 32000;
  for (i = 0; i < n; i++) { q = q + 100000; u = u + 7; s = s + 1; a[(q + u + s) & 1023] += 1; }
  return q + u + s;
}
/* No array store in the loop: data flow can show nothing else defines k, so it is substituted. */
long scalar_only(int n, int m) {
  int i, j, k, q; long s = 0; k = m + 1; q = 0;
  for (i = 0; i < n; i++) { s = s ^ k; k = k + 3; q = q + 2; for (j = 0; j < m; j++) { q = q + 1; s = s * 3 + q; } s = s ^ (k + q); }
  return s + k * 100000 + q;
}
long near_max(int n) { int i, k; k = INT_MAX - 5; for (i = 0; i < n; i++) { k = k + 2; a[k & 1023] += i; } return k; }

int main(void) {
  int t, n;
  int sizes[] = {0, -3, 1, 5, 17};
  for (t = 0; t < 5; t++) {
    n = sizes[t];
    /* One call a statement: the functions write the same array, so their order is fixed. */
    printf("%ld ", constant_start(n));
    printf("%ld ", copied_start(n, 4));
    printf("%ld ", no_start(n, 9));
    printf("%ld ", after_call(n));
    printf("%ld ", nest(n, t - 1));
    printf("%ld ", types(n));
    printf("%ld ", scalar_only(n, t - 2));
    printf("%ld\n", near_max(n));
  }
  for (t = 0; t < 1024; t++) if (a[t]) printf("%d:%d ", t, a[t]);
  printf("\n");
  return 0;
}
C
# no_placeholders FILE: the kernel's output holds no substituted pair and no loop-count placeholder.
no_placeholders() {
  local text
  for text in '<substituted>' 'tc#' 'i#' 'ut#'; do
    if grep -qF -- "$text" "$1"; then fail "$1 holds $text"; fi
  done
}
reference counters.c
build_and_compare ind counters.c
no_placeholders LOPT_ind.c

# The general form: steps from inner indices and from other induction variables, inner bounds over
# the enclosing index, sums that leave 32 bits (a long variable) or wrap (an unsigned one), and a
# sum of degree 3 that stays as written.
cat > general_form.c <<'C'
#include <stdio.h>
long inner_index(int n, int m) { int i, j, k; k = m; for (i = 0; i < n; i++) for (j = 1; j < m; j += 2) k = k + j; return k; }
long stepped_by(int n, int m) { int i; int x = 1, y = m; for (i = 0; i < n; i++) { x = x + y; y = y + 3; } return x * 7L + y; }
long triangle(int n) { int i, j, k = 4; for (i = 0; i < n; i++) for (j = 0; j < i; j++) k = k + 2; return k; }
long wide(int n, int m) { int i, j; long q = 5; for (i = 0; i < n; i++) for (j = 0; j < m; j++) q = q + j; return q; }
unsigned wraps(int n, int m) { int i, j; unsigned u = 4294967000u; for (i = 0; i < n; i++) for (j = 0; j < m; j++) u = u + 3 * j; return u; }
long cubic(int n) { int i, j, k = 0; for (i = 0; i < n; i++) for (j = 0; j < i; j++) k = k + j; return k; }
int main(void) {
  int t;
  int sizes[] = {0, -3, 1, 6, 40};
  for (t = 0; t < 5; t++) {
    int n = sizes[t];
    printf("%ld %ld %ld %ld ", inner_index(n, t + 2), stepped_by(n, t - 2), triangle(n), wide(n % 7, n * 3000));
    printf("%u %ld\n", wraps(n, n * 50), cubic(n));
  }
  return 0;
}
C
reference general_form.c
build_and_compare gen general_form.c
no_placeholders LOPT_gen.c
grep -qF '(long )(' LOPT_gen.c || fail "the general form's closed forms are not computed in 64 bits"

# Zero-trip nests: the counts of inner loops live in temporaries assigned inside the outer loop, so
# a final value after a loop that ran no iteration must not read them. The kernel's output is
# compiled with the uninitialised-use warnings as errors and run under valgrind, which reports any
# read of an unassigned automatic that reaches the output (the closed form multiplies it by 0).
cat > zero_trip.c <<'C'
#include <stdio.h>
long nest(int n, int m) {
  int i, j, k, q; long s = 0; k = m + 1; q = 0;
  for (i = 0; i < n; i++) { k = k + 3; q = q + 2; for (j = 0; j < m; j++) { q = q + 1; s = s * 3 + q; } s = s ^ (k + q); }
  return s + k * 100000 + q;
}
long deep(int n, int m, int p) {
  int i, j, l, k; long s = 0; k = 4;
  for (i = 0; i < n; i++) for (j = 0; j < m; j++) { for (l = 0; l < p; l++) { k = k + 2; s = s ^ l; } s = s + j; }
  return s + k;
}
int main(int argc, char **argv) {
  int z = argc - 1;
  printf("%ld %ld %ld %ld\n", nest(z, 3), nest(z + 4, 3), deep(z, 2, 3), deep(z + 2, 3, 4));
  printf("%ld\n", deep(z + 3, z, 5));
  return 0;
}
C
reference zero_trip.c
build_and_compare zero zero_trip.c
cc -O2 -Wall -Werror=uninitialized -Werror=maybe-uninitialized -fwrapv -c LOPT_zero.c -o zero_check.o ||
  fail "zero-trip nests: the kernel's output may read an unassigned temporary"
if command -v valgrind > /dev/null; then
  cc -g -fwrapv LOPT_zero.c -o zero_valgrind
  valgrind -q --error-exitcode=97 ./zero_valgrind > /dev/null 2> zero_valgrind.log ||
    fail "zero-trip nests: valgrind reports a read of an unassigned value: $(head -5 zero_valgrind.log)"
else
  echo "valgrind is not installed: the zero-trip nests are checked by the compiler's warnings alone"
fi

# Loop indices of reordered nests: a loop of no trip leaves its index as it was, so an index read
# after the nest keeps the value the written order gives it. Interchange (after distribution, in
# perfect nests of two and three loops) may not move a loop outward over a loop that may run no
# trip, nor inward into one; with the indices dead after the nest the nest is still interchanged,
# and so it may be where every loop surely runs. Each function is called with outer and inner trip counts 0 to 3.
cat > index_values.c <<'C'
#include <stdio.h>

int a[16], b[16], e[8][8], g[8][8][8];

/* Distribution, then interchange of the piece that holds the inner loop: j keeps its value
   when the outer loop runs no trip. */
int split_inner(int m, int n) {
  int i, j = 0, s = 0, t = 1;
  for (i = 0; i < m; i++) {
    b[i] += t;
    s += a[i];
    t = t * 3 + i;
    for (j = 0; j < n; j++) s += a[j];
  }
  return s + t * 100 + j * 10;
}
/* A perfect nest that interchange would reorder for stride: both indices read after it. */
int nest_both(int m, int n) {
  int i = -1, j = -2;
  for (i = 0; i < m; i++)
    for (j = 0; j < n; j++) e[j][i] += i + j;
  return i * 100 + j;
}
/* Only the outer index read after: it is left unset when the inner loop runs no trip. */
int nest_outer(int m, int n) {
  int i = -1, j;
  for (i = 0; i < m; i++)
    for (j = 0; j < n; j++) e[j][i] += i * j;
  return i;
}
/* Three nested loops, the innermost index read after the nest. */
int nest_three(int m, int n, int p) {
  int i, j, k = -3;
  for (i = 0; i < m; i++)
    for (j = 0; j < n; j++)
      for (k = 0; k < p; k++) g[k][j][i] += i + 2 * j + 3 * k;
  return k;
}
/* Three loops after distribution, the middle index read after. */
int split_three(int m, int n, int p) {
  int i, j = -4, k, s = 0;
  for (i = 0; i < m; i++) {
    b[i] = b[i] * 2 + 1;
    for (j = 0; j < n; j++)
      for (k = 0; k < p; k++) g[k][j][i] += b[i];
  }
  for (k = 0; k < 16; k++) s += b[k];
  return s * 10 + j;
}

/* Indices dead after the nest, or loops that surely run: interchange stays open. */
void nest_dead(int m, int n) {
  int i, j;
  for (i = 0; i < m; i++)
    for (j = 0; j < n; j++) e[j][i] += i - j;
}
int nest_runs(void) {
  int i, j;
  for (i = 0; i < 8; i++)
    for (j = 0; j < 7; j++) e[j][i] += i * 2 + j;
  return i * 100 + j;
}

int main(void) {
  int m, n, p, k, x, y, z, r;
  long h = 0;
  for (m = 0; m <= 2; m++)
    for (n = 0; n <= 3; n++) {
      for (p = 0; p <= 3; p += 3) {
        for (k = 0; k < 16; k++) { a[k] = k + 1; b[k] = k % 5; }
        for (x = 0; x < 8; x++) for (y = 0; y < 8; y++) { e[x][y] = x - y; for (z = 0; z < 8; z++) g[x][y][z] = x * y - z; }
        r = split_inner(m, n);
        printf("%d %d %d: %d", m, n, p, r);
        r = nest_both(m, n);
        printf(" %d", r);
        r = nest_outer(m, n);
        printf(" %d", r);
        r = nest_three(m, n, p);
        printf(" %d", r);
        r = split_three(m, n, p);
        printf(" %d", r);
        nest_dead(m, n);
        r = nest_runs();
        printf(" %d", r);
        for (x = 0; x < 16; x++) h = h * 31 + b[x];
        for (x = 0; x < 8; x++) for (y = 0; y < 8; y++) { h = h * 7 + e[x][y]; for (z = 0; z < 8; z++) h = h * 3 + g[x][y][z]; }
        printf(" %ld\n", h);
      }
    }
  return 0;
}
C
reference index_values.c
build_and_compare idx index_values.c
# Concurrentized too, the processors of each parallel loop run in reversed order.
LMP_TEST_ORDER=reverse build_and_compare idx_conc index_values.c -kconc
body_of() { awk -v f="$1" '$0 ~ "^[a-z]+ " f "\\(" {p=1} p {print} p && /^}/ {exit}' LOPT_idx.c | grep -v '^ *#'; }
body_of nest_dead | grep -m1 'for (' | grep -qF 'for ( j = 0;' || fail "nest_dead: the nest is not interchanged:
$(body_of nest_dead)"
finish "induction variables: the programs agree"
