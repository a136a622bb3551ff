#!/usr/bin/env bash
# Loops made around loops, tested by running programs: a `do ... while` holding a `for`, one
# holding two, nested goto loops and a `for` inside a goto loop all become counted loops over
# counted loops. Their original-loop records must stay a tree: a record that is its own child's
# sibling sends the loop table's walk round for ever, so the kernel runs under a time limit, with
# the IR check on (it walks the records after every step), and each program is built with cc and
# with `lorc -optimize`, run and compared.
# Usage: nested_loop_records.sh BIN_DIR
set -euo pipefail
real_bin=$1
source "$(dirname "$0")/differential_lib.sh"
# lorc under a time limit: a hang is a failure, not a stuck test.
mkdir limited
printf '#!/bin/sh\nexec timeout 120 "%s/lorc" "$@"\n' "$real_bin" > limited/lorc
chmod +x limited/lorc
bin=$PWD/limited
export LOR_CHECK_IR=1

cat > nest.c <<'C'
#include <stdio.h>
static int do_holds_for(int n) { int i = 0, j, s = 0;
  do { for (j = 0; j < 4; j++) s += i * j; i++; } while (i < n);
  return s; }
static int nested_gotos(int n) { int i = 0, j, s = 0;
  Lo: if (i >= n) goto out; j = 0;
  Li: if (j >= 3) goto next; s += i + j; j = j + 1; goto Li;
  next: i = i + 1; goto Lo;
  out: return s; }
static int for_in_goto(int n) { int i = 0, j, s = 0;
  L: if (i >= n) goto out;
  for (j = 0; j < 5; j++) s += j * i;
  i = i + 1; goto L;
  out: return s; }
static int two_fors_in_do(int n) { int i = 0, j, s = 0;
  do { for (j = 0; j < 2; j++) s += j; for (j = 0; j < 3; j++) s += i; i++; } while (i < n);
  return s; }
int main(void) { int n;
  for (n = 1; n <= 6; n += 5) printf("%d %d %d %d\n", do_holds_for(n), nested_gotos(n), for_in_goto(n), two_fors_in_do(n));
  return 0; }
C

reference nest.c
# -kunroll=1: the loop shapes checked below are those before unrolling.
if build_and_compare lnest nest.c -kunroll=1; then
  if grep -q "IR check" lnest.log; then
    fail "the IR check found problems:"
    grep "IR check" lnest.log >&2
  fi
  for f in do_holds_for nested_gotos for_in_goto two_fors_in_do; do
    body=$(sed -n "/^static int $f\b/,/^}/p" LOPT_lnest.c)
    [ "$(grep -c 'for (' <<< "$body")" -ge 2 ] || fail "$f: not a counted loop over a counted loop"
  done
fi

finish "nested loop records: every run ended, all programs agree"
