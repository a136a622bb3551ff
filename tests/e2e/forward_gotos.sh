#!/usr/bin/env bash
# IF-GOTO groups into block IFs, tested by running programs: C functions with forward gotos over
# one statement, over several, with an else path, nested, inside and out of a loop body are built
# with cc and with `lorc -optimize`, run, and their outputs compared. The kernel's output (kept
# with -nocleanup) holds no goto in the functions whose groups were converted. That includes the
# jumps on a plain integer condition (`if (err) goto out;`, C's most common form): the skipped part
# becomes a block IF on the condition compared with zero, of each integer type and over an ELSE.
# Usage: forward_gotos.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > gotos.c <<'C'
#include <stdio.h>

static int over_one(int c) { int x = 0; if (c > 2) goto done; x = 1; done: return x * 10 + c; }
static int over_many(int c) { int x = 0, y = 0; if (c == 3) goto skip; x = c + 1; y = x * 2; skip: return x + y * 100; }
static int with_else(int c) {
  int r;
  if (c < 0) goto neg;
  r = c * 2;
  goto out;
neg:
  r = -c * 3;
out:
  return r;
}
static int nested(int a, int b) {
  int s = 0;
  if (a <= 0) goto end;
  s = s + a;
  if (b <= 0) goto end;
  s = s + b * 10;
end:
  return s;
}
static int in_loop(int n) {
  int i, s = 0;
  for (i = 0; i < n; i++) {
    if (i % 3 == 0) goto next;
    s = s + i;
  next:
    ;
  }
  return s;
}
static int out_of_loop(int n) {
  int i, s = 0;
  for (i = 0; i < n; i++) {
    if (s > 20) goto done;
    s = s + i;
  }
  s = s + 1000;
done:
  return s;
}
static int int_flag(int c) { int r = 0; if (c) goto out; r = 5; out: return r + c; }
static int masked_flag(int c) { int r = 1, s = 2; if (c & 4) goto out; r = c * 3; s = r + 7; out: return r * 100 + s; }
static int unsigned_flag(unsigned c) { int r = 7; if (c - 2u) goto out; r = 9; out: return r; }
static long long_flag(long c) { long r = 3; if (c % 3) goto out; r = c * 11; out: return r; }
static int int_else(int c) {
  int r;
  if (c - 1) goto other;
  r = 40;
  goto out;
other:
  r = c * 5;
out:
  return r;
}
static int int_nested(int a, int b) {
  int s = 0;
  if (a % 2) goto end;
  s = s + a;
  if (b % 3) goto end;
  s = s + b * 10;
end:
  return s;
}

int main(void)
{
  int k;
  for (k = -2; k < 6; k++)
    printf("%d %d %d %d %d %d\n", over_one(k), over_many(k), with_else(k), nested(k, k - 2), in_loop(k * 3),
           out_of_loop(k * 4));
  for (k = -5; k < 9; k++)
    printf("%d %d %d %ld %d %d\n", int_flag(k), masked_flag(k), unsigned_flag((unsigned)k), long_flag(k), int_else(k),
           int_nested(k, k + 1));
  return 0;
}
C

cc -w -fwrapv gotos.c -o reference
expected=$(./reference)

if ! "$bin/lorc" -optimize -nocleanup -Feoptimized gotos.c > lorc.log 2>&1; then
  fail "lorc failed"
  cat lorc.log >&2
else
  got=$(./optimized) || fail "optimized program exited with $?"
  [ "$got" = "$expected" ] || fail "outputs differ: expected [$expected] got [$got]"
  # The converted functions keep their labels but no goto.
  for f in over_one over_many with_else nested in_loop int_flag masked_flag unsigned_flag long_flag int_else int_nested; do
    body=$(sed -n "/^static \(int\|long\) $f\b/,/^}/p" LOPT_gotos.c)
    [ -n "$body" ] || fail "$f: not found in the kernel's output"
    if grep -qw "goto" <<< "$body"; then fail "$f: still holds a goto"; fi
    grep -q "if (" <<< "$body" || fail "$f: no if"
  done
  # A jump out of the loop body stays a jump.
  grep -q "goto done" <<< "$(sed -n '/^static int out_of_loop\b/,/^}/p' LOPT_gotos.c)" || fail "out_of_loop: goto expected"
fi

finish "forward gotos: all agree"
