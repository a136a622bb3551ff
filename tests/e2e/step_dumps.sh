#!/usr/bin/env bash
# The dump after named steps: with LOR_DUMP_AFTER=if_to_block_if,if_to_intrinsic the kernel writes
# each unit in the Fortran-syntax view after those two steps ("<unit>.<step>.dump"), and the first
# shows the IF that the second has turned into MAX. The dumps change nothing else: the printed C,
# the listing and the program's output are those of a run without them. A name that is no step's
# stops the kernel with a message that lists the steps.
# Usage: step_dumps.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > pick.c <<'C'
#include <stdio.h>

int pick(int x, int y) { if (x < y) x = y; return x; }

int main(void)
{
    int i, s = 0;
    for (i = -3; i < 4; i++) s = s * 3 + pick(i, 1 - i);
    printf("%d\n", s);
    return 0;
}
C
reference pick.c

# One build without dumps, one with, in directories of their own.
mkdir plain dumped
(cd plain && cp ../pick.c . && unset LOR_DUMP_AFTER && "$bin/lorc" -optimize -nocleanup -o pick pick.c > log 2>&1) ||
  fail "plain: lorc failed"
(cd dumped && cp ../pick.c . &&
  LOR_DUMP_AFTER=if_to_block_if,if_to_intrinsic "$bin/lorc" -optimize -nocleanup -o pick pick.c > log 2>&1) ||
  fail "dumped: lorc failed"

if compgen -G "plain/*.dump" > /dev/null; then fail "plain: a dump without LOR_DUMP_AFTER"; fi
for step in if_to_block_if if_to_intrinsic; do
  for unit in pick main; do
    [ -s "dumped/$unit.$step.dump" ] || fail "no dump $unit.$step.dump"
  done
done
ls dumped/*.dump | grep -qv -e '\.if_to_block_if\.dump$' -e '\.if_to_intrinsic\.dump$' && fail "a dump of another step"

before=dumped/pick.if_to_block_if.dump
after=dumped/pick.if_to_intrinsic.dump
grep -q 'FUNCTION pick' "$before" || fail "the dump names no routine pick"
grep -qE '^ +IF \(x < y\) THEN' "$before" || fail "before if_to_intrinsic: no IF in pick"
if grep -q 'MAX' "$before"; then fail "before if_to_intrinsic: MAX already"; fi
grep -qE '^ +x = MAX \(x, y\)' "$after" || fail "after if_to_intrinsic: no x = MAX (x, y)"
if grep -q 'IF (' "$after"; then fail "after if_to_intrinsic: the IF is still there"; fi

# The same printed C and listing (its date and time lines aside), and the same program output.
cmp -s plain/LOPT_pick.c dumped/LOPT_pick.c || fail "the printed C differs with dumps"
undated() { grep -vE '[0-9]{2}-[A-Z][a-z]{2}-[0-9]{4}' "$1"; }
[ "$(undated plain/pick.out)" = "$(undated dumped/pick.out)" ] || fail "the listing differs with dumps"
for d in plain dumped; do
  [ -x "$d/pick" ] && [ "$("./$d/pick")" = "$expected" ] || fail "$d: the program's output differs"
done

# An unknown name: a message with the valid names and a nonzero status, and no dump.
mkdir unknown
cd unknown
cp ../pick.c .
if LOR_DUMP_AFTER=if_to_intrinsic,no_such_step "$bin/lorckern" pick.c > out.txt 2>&1; then
  fail "unknown step: the kernel succeeded"
fi
grep -q 'LOR_DUMP_AFTER: no step is named "no_such_step"; the steps are:' out.txt ||
  fail "unknown step: no message naming it"
for step in init_sequence_module if_to_intrinsic final_simplify walk_loop_blocks; do
  grep -qw "$step" out.txt || fail "unknown step: the list lacks $step"
done
if compgen -G "*.dump" > /dev/null; then fail "unknown step: a dump was written"; fi
cd ..

finish "step dumps: dumped after the named steps, nothing else changed"
