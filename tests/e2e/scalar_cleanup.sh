#!/usr/bin/env bash
# The scalar clean-up rounds, tested by running programs: each program of tests/e2e/scalar_cleanup
# is built with cc and with `lorc -optimize` (the real kernel), both are run and their outputs and
# exit statuses compared. The kernel's output (kept with -nocleanup) shows which dead stores,
# pointer temporaries and IF pairs went and which stayed; the loop table lists the deleted stores.
# Usage: scalar_cleanup.sh BIN_DIR
set -euo pipefail
bin=$1
fixtures=$(cd "$(dirname "$0")/scalar_cleanup" && pwd)
source "$(dirname "$0")/differential_lib.sh"

# The text of one routine in the kernel's output (line markers left out).
routine() {  # routine FILE NAME
  awk -v n="$2" '/^#/ { next } $0 ~ "^[a-z].*[ *]" n " *\\(" { on = 1 } on && /^}/ { print; exit } on { print }' "$1"
}
has() { routine "$1" "$2" | grep -qE -- "$3"; }   # has FILE ROUTINE REGEX
ifs() { routine "$1" "$2" | grep -cE '^\s*if ?\(' || true; }

for name in dead_stores pointers merged_ifs; do
  cp "$fixtures/$name.c" .
done

reference dead_stores.c
if build_and_compare dead dead_stores.c; then
  f=LOPT_dead.c
  has $f two_stores 'x = a \+ 1' && fail "dead: the first of two stores stayed"
  has $f two_stores 'x = a \+ 2' || fail "dead: the live store went"
  has $f before_call 'g = a;' || fail "dead: the store before the call went"
  has $f logical_if 't = ' && fail "dead: the dead body of the IF stayed"
  has $f labelled 'y = 4' && fail "dead: the labelled dead store stayed"
  # The store the goto reaches stays, or forward substitution has carried its value into the return.
  has $f labelled 'y = 5|a \+ 5' || fail "dead: the store the goto reaches went"
  has $f self 'x = x;' && fail "dead: x = x stayed"
  has $f self 'reg = reg;' || fail "dead: the volatile self-assignment went"
  has $f reads 'dummy = reg;' || fail "dead: the volatile read went"
  has $f kept_call 'n = fill' || fail "dead: the call that stores through its argument went"
  has $f in_loop 't = i \* 2' && fail "dead: the dead store in the loop stayed"
  # The loop table tells each store it deleted (message 160324) under its unit, and a store
  # inside a loop under that loop's record.
  deleted_in() {  # deleted_in UNIT: the unit's loop table from its first loop record on, with 'unit' lines before
    awk -v u="$1" '/Loop Table  / && $1 != "--------------------------------" {cur = $1; loop = 0}
      cur == u && /^for |^while / {loop = 1}
      cur == u && /Statement deleted because of scalar optimization\./ {print (loop ? "loop" : "unit"), $1}' dead_stores.out
  }
  while read -r unit where line; do
    deleted_in "$unit" | grep -qx "$where Line:$line" || fail "dead: no 160324 for line $line of $unit ($where): $(deleted_in "$unit")"
  done <<'T'
two_stores unit 15
logical_if unit 28
self unit 46
in_loop loop 66
T
fi

reference pointers.c
if build_and_compare ptr pointers.c; then
  f=LOPT_ptr.c
  has $f sub 'p\[|p = a' && fail "ptr: p = a with p[i] stayed"
  has $f member 'return \*p|p = &' && fail "ptr: p = &s.m stayed"
  has $f twice 'p\[|p = a' && fail "ptr: the same address twice stayed"
  has $f two 'p = b' || fail "ptr: two different addresses were replaced"
  has $f formal 'q = tmp' || fail "ptr: the formal parameter was replaced"
fi

reference merged_ifs.c
if build_and_compare merge merged_ifs.c; then
  f=LOPT_merge.c
  for r in same comp neg three; do
    [ "$(ifs $f $r)" = 1 ] || fail "merge: $r kept $(ifs $f $r) IFs"
  done
  has $f comp 'else' || fail "merge: the complementary pair has no ELSE"
  for r in changes alias vol; do
    [ "$(ifs $f $r)" = 2 ] || fail "merge: $r has $(ifs $f $r) IFs, not 2"
  done
  [ "$(ifs $f order)" = 1 ] || fail "merge: order was not merged"
fi
if build_and_compare merge0 merged_ifs.c -kroundoff=0; then
  [ "$(ifs LOPT_merge0.c order)" = 2 ] || fail "merge0: the floating order pair merged without ordered folds"
fi

finish "scalar clean-up: all programs agree"
