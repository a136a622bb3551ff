#!/usr/bin/env bash
# Goto loops whose index, bound or step may change behind the loop's back, tested by running
# programs: a called routine steps a global index, a store through a pointer (plain or subscripted)
# steps an address-taken index, a routine gets the index's address, a call shrinks a global bound,
# a store through a pointer lowers the bound, a call changes the step's variable; and the while and
# for forms of the first and the fifth. Each is built with cc and with `lorc -optimize`, run over
# several bounds and compared. A DO loop counts its trips once, on entry, so none of them may
# become one; two controls (no call, no pointer; a store into a local array) still become counted
# loops.
# Usage: reached_loop_controls.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > reached.c <<'C'
#include <stdio.h>

int gi, gn;
static void bump(void) { gi++; }
static void shrink(void) { gn--; }
static void add_to(int *q) { *q += 1; }

static int call_steps_index(int n) { int s = 0; gi = 0;
  L: if (gi > n) goto out; s++; bump(); gi = gi + 1; goto L;
  out: return s * 100 + gi; }
static int pointer_steps_index(int n) { int s = 0, i = 0; int *p = &i;
  L: if (i > n) goto out; s++; *p += 1; i = i + 1; goto L;
  out: return s * 100 + i; }
static int subscript_steps_index(int n) { int s = 0, i = 0; int *p = &i;
  L: if (i > n) goto out; s++; p[0] = p[0] + 2; i = i + 1; goto L;
  out: return s * 100 + i; }
static int callee_steps_index(int n) { int s = 0, i = 0;
  L: if (i > n) goto out; s++; add_to(&i); i = i + 1; goto L;
  out: return s * 100 + i; }
static int call_shrinks_bound(int n) { int s = 0, i = 0; gn = n;
  L: if (i > gn) goto out; s++; shrink(); i = i + 1; goto L;
  out: return s * 100 + i; }
static int pointer_lowers_bound(int n) { int s = 0, i = 0, m = n; int *q = &m;
  L: if (i > m) goto out; s++; *q = *q - 1; i = i + 1; goto L;
  out: return s * 100 + i; }
static int call_changes_step(int n) { int s = 0, i = 0; gi = 1;
  L: if (i > n) goto out; s++; bump(); i = i + gi; goto L;
  out: return s * 100 + i; }
static int while_call_steps_index(int n) { int s = 0; gi = 0;
  while (gi <= n) { s++; bump(); gi++; }
  return s * 100 + gi; }
static int for_call_shrinks_bound(int n) { int s = 0, i; gn = n;
  for (i = 0; i <= gn; i++) { s++; shrink(); }
  return s * 100 + i; }

/* Controls: nothing reaches their index or bound. */
static int plain(int n) { int s = 0, i = 0;
  L: if (i > n) goto out; s += i; i = i + 1; goto L;
  out: return s * 100 + i; }
static int array_store(int n) { int s = 0, i = 0; int a[16];
  L: if (i > n) goto out; a[i] = i; s += a[i]; i = i + 1; goto L;
  out: return s * 100 + i; }

int main(void) {
  int n;
  for (n = 0; n <= 10; n += 5)
    printf("%d: %d %d %d %d %d %d %d %d %d %d %d\n", n, call_steps_index(n), pointer_steps_index(n),
           subscript_steps_index(n), callee_steps_index(n), call_shrinks_bound(n), pointer_lowers_bound(n),
           call_changes_step(n), while_call_steps_index(n), for_call_shrinks_bound(n), plain(n), array_store(n));
  return 0;
}
C

reference reached.c
if build_and_compare optimized reached.c; then
  for f in call_steps_index pointer_steps_index subscript_steps_index callee_steps_index call_shrinks_bound \
           pointer_lowers_bound call_changes_step; do
    body=$(sed -n "/^static int $f\b/,/^}/p" LOPT_optimized.c)
    [ -n "$body" ] || fail "$f: not found in the kernel's output"
    if grep -q 'for (' <<< "$body"; then fail "$f: became a counted loop"; fi
  done
  for f in plain array_store; do
    grep -q 'for (' <<< "$(sed -n "/^static int $f\b/,/^}/p" LOPT_optimized.c)" || fail "$f: not a counted loop"
  done
fi

finish "reached loop controls: all programs agree"
