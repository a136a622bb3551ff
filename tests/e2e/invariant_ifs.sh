#!/usr/bin/env bash
# Invariant IFs floated out of loops, tested by running programs: tests/e2e/invariant_ifs/unswitch.c
# is built with cc and with `lorc -optimize` (the real kernel), serial and with -kconc (run by
# liblmp's test mode in reversed order), and both are run over every mode and n = 0; the kernel's
# output shows which IFs left their loops, the loop table the notes, and the growth limits keep
# the IF with statements around it in its loop.
# Usage: invariant_ifs.sh BIN_DIR
set -euo pipefail
bin=$1
fixtures=$(cd "$(dirname "$0")/invariant_ifs" && pwd)
source "$(dirname "$0")/differential_lib.sh"

routine() {  # routine FILE NAME: the routine's text (line markers left out)
  awk -v n="$2" '/^#/ { next } $0 ~ "^[a-z].*[ *]" n " *\\(" { on = 1 } on && /^}/ { print; exit } on { print }' "$1"
}
first_line() { routine "$1" "$2" | grep -nE -m1 -- "$3" | cut -d: -f1; }  # first_line FILE ROUTINE REGEX
fors() { routine "$1" "$2" | grep -cE '^\s*for ?\(' || true; }
whiles() { routine "$1" "$2" | grep -cE '^\s*while ?\(' || true; }
export LMP_TEST_ORDER=reverse LMP_TEST_TIMEOUT=20 OMP_NUM_THREADS=3

cp "$fixtures/unswitch.c" .
reference unswitch.c
if build_and_compare uns unswitch.c -kunroll=1; then
  f=LOPT_uns.c
  # One IF over two loops.
  [ "$(fors $f versioned)" = 2 ] || fail "versioned: $(fors $f versioned) loops, not 2"
  [ "$(first_line $f versioned 'if \(flag\)')" -lt "$(first_line $f versioned 'for ?\(')" ] ||
    fail "versioned: the IF stayed in its loop"
  # Out of both loops.
  [ "$(first_line $f nested 'if \(flag > 0\)')" -lt "$(first_line $f nested 'for ?\(')" ] ||
    fail "nested: the IF did not leave both loops"
  [ "$(fors $f nested)" = 4 ] || fail "nested: $(fors $f nested) loops, not 4"
  # On the outer index: out of the inner loop only.
  [ "$(first_line $f outer_index 'for ?\(')" -lt "$(first_line $f outer_index 'if \(i > 2\)')" ] ||
    fail "outer_index: the IF left the outer loop"
  [ "$(first_line $f outer_index 'if \(i > 2\)')" -lt "$(first_line $f outer_index 'for ?\( ?j')" ] ||
    fail "outer_index: the IF stayed in the inner loop"
  # The remainder is tested only after the trip count, in front of the loop.
  routine $f remainder_guard | grep -qE 'if \(.*_L[a-z]*[0-9]+ > 0 && .*%' ||
    fail "remainder_guard: the remainder is not guarded"
  [ "$(first_line $f remainder_guard '%')" -lt "$(first_line $f remainder_guard 'for ?\(')" ] ||
    fail "remainder_guard: the IF stayed in its loop"
  # Out of both loops, after both trip counts.
  [ "$(first_line $f nested_remainder 'if \(.* > .* && .* > .* && .*%')" -lt "$(first_line $f nested_remainder 'for ?\(')" ] ||
    fail "nested_remainder: the IF did not leave both loops after their trip counts"
  [ "$(fors $f nested_remainder)" = 4 ] || fail "nested_remainder: $(fors $f nested_remainder) loops, not 4"
  # WHILE loops: versioned, and a remainder tested after the WHILE condition.
  [ "$(whiles $f while_versioned)" = 2 ] || fail "while_versioned: $(whiles $f while_versioned) loops, not 2"
  [ "$(first_line $f while_versioned 'if \(flag == 1\)')" -lt "$(first_line $f while_versioned 'while ?\(')" ] ||
    fail "while_versioned: the IF stayed in its loop"
  routine $f while_remainder | grep -qE 'if \(.*<.*&& .*%' || fail "while_remainder: the remainder is not guarded"
  [ "$(first_line $f while_remainder '%')" -lt "$(first_line $f while_remainder 'while ?\(')" ] ||
    fail "while_remainder: the IF stayed in its loop"
  # A store through a pointer to the condition's variable keeps the IF.
  [ "$(first_line $f pointer_store 'for ?\(')" -lt "$(first_line $f pointer_store 'if \(limit')" ] ||
    fail "pointer_store: the IF left its loop"
  [ "$(first_line $f before_after 'if \(flag')" -lt "$(first_line $f before_after 'for ?\(')" ] ||
    fail "before_after: the IF stayed in its loop"
  grep -q 'Invariant-IF floated from an encapsulating loop control-structure.' unswitch.out ||
    fail "the loop table lacks the IF note"
  grep -q 'ELSE statement is part of an invariant-IF that has been floated.' unswitch.out ||
    fail "the loop table lacks the ELSE note"
  grep -q 'ENDIF statement is part of an invariant-IF that has been floated.' unswitch.out ||
    fail "the loop table lacks the ENDIF note"
fi
# Concurrent mode: the same outputs.
build_and_compare unsc unswitch.c -kunroll=1 -kconc || true
# The growth limits: the IF with statements before and after it stays in its loop (code floating
# off, so that its condition stays in the IF).
for limit in -keiifg=1 -kmiifg=5; do
  if build_and_compare "uns$limit" unswitch.c -kunroll=1 -khli=0 "$limit"; then
    [ "$(first_line "LOPT_uns$limit.c" before_after 'for ?\(')" -lt "$(first_line "LOPT_uns$limit.c" before_after 'if \(flag')" ] ||
      fail "$limit: before_after's IF left its loop"
  fi
done

finish "invariant IFs: all programs agree"
