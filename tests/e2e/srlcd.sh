#!/usr/bin/env bash
# Scalar replacement of loop-carried dependences through the whole kernel, tested by running
# programs: a first-order recurrence, a 3-point stencil, steps 2 and 3 over ranges the step does
# not divide, writes at two distances (stores after the loop), one carried temporary, an invariant
# element read and one written, a volatile array and a write under an IF, over counts 0 to 12,
# built with cc and with `lorc -optimize` and compared. The printed C shows the temporaries and
# their rotation, the listing 160849 on the treated loops and 230744 on a loop with a call.
# Usage: srlcd.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > srl.c <<'C'
#include <stdio.h>

double x[80], y[80], z[80], w[80];
int a[80], b[80];
volatile int v[80];

void recur(int n, double c) { int i; for (i = 1; i < n; i++) x[i] = x[i - 1] * c + y[i]; }
void stencil(int n) { int i; for (i = 1; i < n; i++) z[i] = y[i - 1] + y[i] + y[i + 1]; }
void step2(int l, int u) { int i; for (i = l; i <= u; i += 2) x[i] = x[i - 2] + y[i]; }
void step3(int l, int u) { int i; for (i = l; i <= u; i += 3) { w[i] = w[i - 3] * 0.5 + y[i]; w[i - 3] = w[i - 3] + 1.0; } }
void twowrites(int n) { int i; for (i = 1; i < n; i++) { a[i] = b[i] + 1; a[i - 1] = a[i - 1] * 2 + a[i]; } }
void single(int n) { int i, t; for (i = 1; i < n; i++) { t = a[i - 1] * 2; a[i] = t + b[i]; } }
void invload(int n, int j) { int i; for (i = 0; i < n; i++) b[i] = b[i] + a[j]; }
void invstore(int n, int j) { int i; for (i = 0; i < n; i++) a[j] = b[i] * 3; }
void withcall(int n) { int i; for (i = 1; i < n; i++) { x[i] = x[i - 1] + y[i]; printf("%g", 0.0 * x[i]); } }
void vol(int n) { int i; for (i = 1; i < n; i++) v[i] = v[i - 1] + b[i]; }
void second(int n) { int i; for (i = 2; i < n; i++) x[i] = x[i - 1] * 0.5 + x[i - 2] * 0.25 + y[i]; }
void carry2(int n) { int i; for (i = 2; i < n; i++) { w[i] = y[i] + w[i - 2]; w[i - 1] = w[i - 1] + w[i]; } }
void cond(int n) { int i; for (i = 1; i < n; i++) if (b[i] > 3) a[i] = a[i - 1] + b[i]; }

long hash(void) {
  long h = 0;
  int k;
  for (k = 0; k < 80; k++) h = h * 31 + (long)(x[k] * 8) + (long)(z[k] * 4) + (long)w[k] + a[k] * 7 + b[k] + v[k];
  return h;
}

void reset(void) {
  int k;
  for (k = 0; k < 80; k++) { x[k] = k * 0.5; y[k] = 1.0 / (k + 1); z[k] = 0; w[k] = k; a[k] = k * 7 % 13; b[k] = k % 5; v[k] = k; }
}

int main(void) {
  int n;
  for (n = 0; n <= 12; n++) {
    reset(); recur(n, 0.5); stencil(n); printf("%d %ld", n, hash());
    reset(); step2(n, 2 * n + 1); step2(3, n); printf(" %ld", hash());
    reset(); step3(3, n + 4); step3(n, 3 * n); printf(" %ld", hash());
    reset(); twowrites(n); single(n); printf(" %ld", hash());
    reset(); invload(n, 5); invstore(n, 7); printf(" %ld", hash());
    reset(); vol(n); cond(n); printf(" %ld", hash());
    reset(); second(n); carry2(n); printf(" %ld\n", hash());
  }
  reset(); withcall(3);
  printf("\n");
  return 0;
}
C
reference srl.c
build_and_compare sr srl.c
cp srl.out LIST_sr.txt
# Without unrolling the rotating temporaries stay: loads before the loop, rotations at the end of
# its body, stores after it.
build_and_compare sr1 srl.c -kunroll=1
cp srl.out LIST_sr1.txt

body_of() { awk -v f="$1" '$0 ~ "^[a-z]+ " f "\\(" {p=1} p {print} p && /^}/ {exit}' LOPT_sr.c | grep -v '^#'; }
expect_text() {  # expect_text FUNCTION TEXT
  body_of "$1" | grep -qF -- "$2" || fail "$1: expected '$2' in:
$(body_of "$1")"
}
# The recurrence carries x[i] in a temporary, the stencil passes y's elements on in two.
expect_text recur '_Ldd1 = x[0];'
expect_text recur '_Ldd1 = y[i+1] + x[i] * c;'
expect_text stencil '_Ldd1 = y[i+2];'
expect_text stencil '_Ldd2 = y[i+3];'
for line in 7 8; do
  grep -qF "Line:$line  SO   Some loop-carried dependencies (<=|1|) were eliminated by scalar replacement." LIST_sr.txt ||
    fail "no 160849 on line $line"
done
grep -qF "Line:15  INF  Loop data dependence information not generated because: statement has function call(s)." LIST_sr.txt ||
  fail "no 230744 on the loop with a call"
# The volatile array and the write under an IF are left alone.
for line in 16 19; do
  ! grep -qF "Line:$line  SO   Some loop-carried" LIST_sr.txt || fail "line $line treated"
done
# Writes at two distances: the one still in a temporary is stored after the loop, under the test
# that the loop ran, the loop's own first test (its header: from 2 up to the bound in a temporary).
body_of carry2 | grep -A1 -E 'if \(2 <= _Lii[0-9]+\)' | grep -qE 'w\[_Lii[0-9]+\*3\+1\] = _Ldd[0-9];' ||
  fail "carry2: no store after the loop under its first test:
$(body_of carry2)"
# The loads before a loop that may run no trip and the stores after it are guarded by the loop's own
# test, which gcc relates to the loop, and the loaded temporaries start at 0 (a remainder loop that
# unrolling makes reads them on a path gcc cannot rule out): gcc finds no temporary that a loop may
# read, or a store after it write, unassigned.
for name in sr sr1; do
  warnings=$(gcc -O1 -Wuninitialized -Wmaybe-uninitialized -fwrapv -c "LOPT_$name.c" -o /dev/null 2>&1 |
             grep -E "warning: .*_L[A-Za-z_]*[0-9]" || true)
  [ -z "$warnings" ] || fail "$name: gcc finds temporaries maybe unassigned:
$warnings"
done
finish "srlcd: the programs agree"
