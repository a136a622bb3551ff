#!/usr/bin/env bash
# Inlining, tested by running programs: a caller that calls the small routines of a second file in
# loops at depth 2 (values and none, several RETURNs, loops, structs and pointers, a recursive one,
# one with a static, one calling another, calls under && and ?:) is built with cc and with
# `lorc -optimize -kinline_from_files=` that file, under several inlining options and through a
# library written by -kinline_create; output and exit status must equal cc's build. The kernel's
# output (kept with -nocleanup) shows which calls are gone.
# Usage: inlining.sh BIN_DIR
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/differential_lib.sh"

cp "$here/inlining/routines.c" "$here/inlining/program.c" .
cc -w -fwrapv program.c routines.c -o reference
# The routines themselves are linked as cc compiles them; only program.c goes through the kernel.
cc -w -fwrapv -c routines.c -o routines.o
set +e
expected=$(./reference)
expected_status=$?
set -e

# inline NAME LORC-OPTIONS...: program.c built with lorc (linked with routines.o), run, and
# its output and status compared with cc's; the kernel's output of program.c kept as LOPT_NAME.c.
inline() {
  local name=$1
  shift
  mkdir -p "$name"
  cp program.c routines.c routines.o "$name/"
  if ! (cd "$name" && "$bin/lorc" -optimize -nocleanup "$@" -Fe"$name" program.c routines.o > lorc.log 2>&1); then
    fail "$name: lorc failed"
    cat "$name/lorc.log" >&2
    return 1
  fi
  cp "$name/LOPT_program.c" "LOPT_$name.c"
  local got status
  set +e
  got=$("./$name/$name")
  status=$?
  set -e
  [ "$got" = "$expected" ] || fail "$name: output differs:
$got
expected:
$expected"
  [ "$status" = "$expected_status" ] || fail "$name: status $status, expected $expected_status"
}

# calls NAME ROUTINE: the number of calls of the routine left in main of LOPT_NAME.c.
calls() { sed -n '/^int main/,/^}/p' "LOPT_$1.c" | grep -c "\b$2 *(" || true; }
# gone NAME ROUTINE... / kept NAME ROUTINE...: no call left, or a call still there.
gone() {
  local name=$1 r
  shift
  for r in "$@"; do [ "$(calls "$name" "$r")" = 0 ] || fail "$name: a call of $r is still in main"; done
}
kept() {
  local name=$1 r
  shift
  for r in "$@"; do [ "$(calls "$name" "$r")" != 0 ] || fail "$name: no call of $r is left in main"; done
}

inline plain -kinline_from_files=routines.c
gone plain leaf bump classify manhattan sum_to twice safe_div note deref grid distance distance_sq distance_max
# A static keeps counter out of the library; fact's body calls fact again.
kept plain counter fact

# Concurrentized: the void routines' bodies bring no temporary of type void.
LMP_TEST_ORDER=reverse OMP_NUM_THREADS=3 inline plain_conc -kconc -kinline_from_files=routines.c
gone plain_conc leaf bump manhattan grid

inline depth0 -kinline_from_files=routines.c -kinline_depth=0
kept depth0 leaf bump classify manhattan twice

# One pass: twice is expanded, the calls of leaf its copy brings in are not.
inline depth1 -kinline_from_files=routines.c -kinline_depth=1
gone depth1 classify manhattan twice
kept depth1 leaf

# Loop level 1: only the calls in the deepest loops.
inline looplevel1 -kinline_from_files=routines.c -kinline_looplevel=1
gone looplevel1 leaf classify manhattan
kept looplevel1 sum_to twice fill

# Three passes at every level: the outer loop's routines, loops and RETURNs in loops included.
inline depth3 -kinline_from_files=routines.c -kinline_depth=3 -kinline_looplevel=5
gone depth3 sum_to twice fill first_neg leaf

# IPA mode: the bodies stand in the reversible form while the loop phases analyse them, and go
# back to their calls afterwards. The loop table shows the names of the bodies in main's loops
# (manhattan's dx, and area of grid, whose loops land inside the loops at depth 2); the output
# holds the calls again, and no marker comment (those print only in the trace form).
# expanded NAME: the listing of LOPT_NAME's run names the bodies' variables; no marker is printed.
expanded() {
  local v
  for v in dx area; do
    grep -q "Variable \"$v\"" "$1/program.out" || fail "$1: the loop table does not show $v of an expanded body"
  done
  ! grep -q "expanded routine" "LOPT_$1.c" || fail "$1: a marker comment is in the output"
}
inline ipa -kipa_from_files=routines.c -klistoptions=l
expanded ipa
kept ipa leaf classify manhattan grid
LMP_TEST_ORDER=reverse OMP_NUM_THREADS=3 inline ipa_conc -kconc -kipa_from_files=routines.c -klistoptions=l
expanded ipa_conc

# Through a library file: written by one run, read by the next.
mkdir -p library
cp routines.c library/
(cd library && "$bin/lorc" -optimize -c -kinline_from_files=routines.c -kinline_create=routines.llib routines.c \
  > create.log 2>&1) || { fail "library: -kinline_create failed"; cat library/create.log >&2; }
if [ -f library/routines.llib ]; then
  inline from_library -kinline_from_libraries="$PWD/library/routines.llib"
  # The records keep 8 characters of a name; the full name tells manhattan, and distance,
  # distance_sq and distance_max (the same first 8 characters, other bodies) apart.
  gone from_library leaf classify safe_div twice manhattan distance distance_sq distance_max
fi

# A static routine serves only callers of its own file, as the user names it: through lorc the
# kernel reads the preprocessed LPREO_ copy, whose line markers name the source. own_a.c and
# own_b.c each have a static cmp of their own, with other bodies; with either file's routines, that
# file's callers get its cmp and the other file's keep their call. A preprocessed copy of the
# file (lorc's own) serves as that file too.
own_files() {
  local name=$1 from=$2 in_a in_b
  mkdir -p "$name"
  cp "$here/inlining/own_a.c" "$here/inlining/own_b.c" "$name/"
  if ! (cd "$name" && "$bin/lorc" -optimize -nocleanup -kinline_from_files="$from" own_a.c own_b.c -Feown > lorc.log 2>&1); then
    fail "$name: lorc failed"
    cat "$name/lorc.log" >&2
    return 1
  fi
  local got status
  set +e
  got=$("./$name/own")
  status=$?
  set -e
  [ "$got" = "$own_expected" ] && [ "$status" = "$own_status" ] || fail "$name: $got (status $status), expected $own_expected ($own_status)"
  in_a=$(sed -n '/^int count_less/,/^}/p' "$name/LOPT_own_a.c" | grep -c "cmp *(" || true)
  in_b=$(sed -n '/^int main/,/^}/p' "$name/LOPT_own_b.c" | grep -c "cmp *(" || true)
  echo "$in_a $in_b"
}
cc -w -fwrapv "$here/inlining/own_a.c" "$here/inlining/own_b.c" -o own_reference
set +e
own_expected=$(./own_reference)
own_status=$?
set -e
[ "$(own_files own_from_a own_a.c)" = "0 1" ] || fail "own_from_a: a.c's cmp must go into count_less only"
[ "$(own_files own_from_b own_b.c)" = "1 0" ] || fail "own_from_b: b.c's cmp must go into main only"
mkdir -p own_copy && cp "$here/inlining/own_b.c" own_copy/ &&
  (cd own_copy && "$bin/lorc" -optimize -nocompile -nocleanup -lor=/bin/true own_b.c > /dev/null 2>&1) &&
  cp own_copy/LPREO_own_b.c own_b.pre.c
[ "$(own_files own_from_copy "$PWD/own_b.pre.c")" = "1 0" ] || fail "own_from_copy: b.c's copy's cmp must go into main only"

# A program with its own routines, through its preprocessed copy (see self.c).
mkdir -p self && cp "$here/inlining/self.c" self/
cc -w -fwrapv self/self.c -o self_reference
set +e
self_expected=$(./self_reference)
self_status=$?
set -e
(cd self && "$bin/lorc" -optimize -nocompile -nocleanup -lor=/bin/true self.c > /dev/null 2>&1 && mv LPREO_self.c self.pre.c &&
  "$bin/lorc" -optimize -nocleanup -kinline_from_files=self.pre.c self.c -Feself > lorc.log 2>&1) ||
  { fail "self: lorc failed"; cat self/lorc.log >&2; }
if [ -x self/self ]; then
  set +e
  got=$(./self/self)
  status=$?
  set -e
  [ "$got" = "$self_expected" ] && [ "$status" = "$self_status" ] || fail "self: $got (status $status), expected $self_expected ($self_status)"
  [ "$(sed -n '/^int main/,/^}/p' self/LOPT_self.c | grep -c 'flt *(\|never *(\|low8 *(\|wrap8 *(\|wrap16 *(\|fnear *(\|unsigned_consts *(' || true)" = 0 ] || fail "self: flt, never, low8, wrap8, wrap16, fnear or unsigned_consts is still called"
  [ "$(sed -n '/^int main/,/^}/p' self/LOPT_self.c | grep -c 'framed *(' || true)" = 1 ] || fail "self: framed must stay a call"
fi

# A file of routines that includes headers (<stdarg.h>, and one of its own through -I with a -D
# macro): lorc hands the kernel its preprocessed copy, made with the sources' -D and -I.
mkdir -p headers/inc
cat > headers/inc/scale.h <<'EOF'
#define SCALE(x) ((x) * FACTOR)
EOF
cat > headers/f.c <<'EOF'
#include <stdarg.h>
#include "scale.h"
int addall(int n, ...) { va_list ap; int s = 0, i; va_start(ap, n); for (i = 0; i < n; i++) s += va_arg(ap, int); va_end(ap); return s; }
int scaled(int x) { return SCALE(x) + 1; }
EOF
cat > headers/main.c <<'EOF'
#include <stdio.h>
#include "scale.h"
int addall(int n, ...);
int scaled(int x);
int main(void) { int a[16], i, s = 0; for (i = 0; i < 16; i++) a[i] = scaled(i); for (i = 0; i < 16; i++) s += a[i];
  printf("%d %d %d\n", s, addall(3, 1, 2, 3), SCALE(2)); return 0; }
EOF
(cd headers && cc -w -Iinc -DFACTOR=3 main.c f.c -o reference &&
  "$bin/lorc" -optimize -nocleanup -kinline_from_files=f.c -Iinc -DFACTOR=3 main.c f.c -o headers > lorc.log 2>&1) ||
  { fail "headers: lorc failed"; cat headers/lorc.log >&2; }
if [ -x headers/headers ]; then
  [ "$(./headers/headers)" = "$(./headers/reference)" ] || fail "headers: output differs from cc's"
  [ "$(sed -n '/^int main/,/^}/p' headers/LOPT_main.c | grep -c 'scaled *(' || true)" = 0 ] || fail "headers: scaled is still called"
fi

# Routines the source marks __attribute__((noinline)) stay calls: in their own file (-kinline), in a
# routine file whose caller declares them plainly, and where only the caller's declaration marks
# one; the unmarked ones are expanded.
mkdir -p noinline
cat > noinline/f.c <<'EOF'
__attribute__((noinline)) int four(int x) { return 4 * x; }
int five(int x) { return 5 * x; }
int six(int x) { return 6 * x; }
EOF
cat > noinline/main.c <<'EOF'
#include <stdio.h>
int four(int x);
int five(int x);
int six(int x) __attribute__((noinline));
static int __attribute__((unused, __noinline__)) twice(int x) { return 2 * x; }
static int thrice(int x) { return 3 * x; }
int main(void) { int i, s = 0; for (i = 0; i < 10; i++) s += four(i) + five(i) + six(i) + twice(i) + thrice(i);
  printf("%d\n", s); return 0; }
EOF
(cd noinline && cc -w main.c f.c -o reference &&
  "$bin/lorc" -optimize -nocleanup -kinline -kinline_from_files=f.c main.c f.c -o noinline > lorc.log 2>&1) ||
  { fail "noinline: lorc failed"; cat noinline/lorc.log >&2; }
if [ -x noinline/noinline ]; then
  [ "$(./noinline/noinline)" = "$(./noinline/reference)" ] || fail "noinline: output differs from cc's"
  for r in four six twice; do
    [ "$(sed -n '/^int main/,/^}/p' noinline/LOPT_main.c | grep -c "\b$r *(" || true)" != 0 ] || fail "noinline: $r was expanded"
  done
  for r in five thrice; do
    [ "$(sed -n '/^int main/,/^}/p' noinline/LOPT_main.c | grep -c "\b$r *(" || true)" = 0 ] || fail "noinline: $r is still called"
  done
fi

# IPA over a recursive routine whose call of itself is a do-while loop's condition, from its own
# file: neither that call nor main's is expanded into a copy of the routine inside itself.
mkdir -p recursive
cp "$here/inlining/recursive_loop.c" recursive/
(cd recursive && cc -w recursive_loop.c -o reference &&
  "$bin/lorc" -optimize -kipa_from_files=recursive_loop.c recursive_loop.c -o recursive > lorc.log 2>&1) ||
  { fail "recursive: lorc failed"; cat recursive/lorc.log >&2; }
if [ -x recursive/recursive ]; then
  [ "$(./recursive/recursive)" = "$(./recursive/reference)" ] || fail "recursive: output differs from cc's"
fi

finish "inlining: plain, depths 0 1 3, loop levels 1 and 5, the reversible form of IPA mode (also concurrentized), the library, a file's own statics, a routine file with headers, noinline routines and IPA over a recursive routine agree with cc"
