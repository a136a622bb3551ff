#!/usr/bin/env bash
# Builds programs with `lorc -optimize` and the real kernel, one case per fate of a unit, runs them
# and checks what the kernel wrote into the optimized files (kept with -nocleanup).
# Usage: kernel_fates.sh BIN_DIR SOURCE_DIR
set -euo pipefail
bin=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# no_directives CASE FILE: no line directive and no #include in the kernel's output.
no_directives() {
  if grep -nE '^#( |line )[0-9]|^#include' "$2" >&2; then fail "$1: line directives or includes in $2"; fi
  return 0
}

cp "$src"/examples/primes/*.c "$src"/examples/primes/*.h "$work"/
cd "$work"

# 1. Optimized: every unit through the phases and the C printer, with line directives back to the
# user's files (the driver's default): the file's opening directive, then directives for the
# statements; never the name of a scratch file, never an #include.
if "$bin/lorc" -optimize -nocleanup -Feprimes main.c sieve.c; then
  out=$(./primes 1000) || fail "optimized: primes exited with $?"
  [ "$out" = "168 primes below 1000" ] || fail "optimized: unexpected output: $out"
  for f in LOPT_main.c LOPT_sieve.c; do
    [ -s "$f" ] || fail "optimized: $f is empty"
    if grep -n 'LPRE\|^#include' "$f" >&2; then fail "optimized: a scratch file or an #include in $f"; fi
  done
  grep -q 'sieve_count' LOPT_sieve.c || fail "optimized: the function is missing from LOPT_sieve.c"
  first=$(grep -m1 -v '^ *$' LOPT_sieve.c)
  [ "$first" = '# 1  "sieve.c"' ] || fail "optimized: first line of LOPT_sieve.c: $first"
  grep -qE '^# [0-9]+  "sieve.c"$' <(tail -n +2 LOPT_sieve.c) ||
    fail "optimized: no statement directive in LOPT_sieve.c"
else
  fail "optimized: lorc failed"
fi

# 2. Without line directives (-knocmpoptions): none in the kernel's output.
rm -f LOPT_* LPRE*
if "$bin/lorc" -optimize -nocleanup -knocmpoptions -Feprimes main.c sieve.c; then
  out=$(./primes 1000) || fail "no directives: primes exited with $?"
  [ "$out" = "168 primes below 1000" ] || fail "no directives: unexpected output: $out"
  for f in LOPT_main.c LOPT_sieve.c; do no_directives "no directives" "$f"; done
else
  fail "no directives: lorc failed"
fi

# 3. Pass-through: a unit that calls setjmp is written without the phases.
cat > jump.c <<'C'
#include <setjmp.h>
#include <stdio.h>
static jmp_buf env;
static void jump(int v) { longjmp(env, v); }
int main(void)
{
    int r = setjmp(env);
    if (r == 0) jump(7);
    printf("jumped %d\n", r);
    return 0;
}
C
if "$bin/lorc" -optimize -nocleanup -Fejump jump.c; then
  out=$(./jump) || fail "pass-through: jump exited with $?"
  [ "$out" = "jumped 7" ] || fail "pass-through: unexpected output: $out"
  grep -q 'setjmp' LOPT_jump.c || fail "pass-through: setjmp missing from LOPT_jump.c"
else
  fail "pass-through: lorc failed"
fi

# The host's spellings: a store before the jump back is read after it, which the phases cannot see.
cat > jump2.c <<'C'
#include <setjmp.h>
#include <stdio.h>
static void *buf[5];
static sigjmp_buf senv;
static void back(void) { __builtin_longjmp(buf, 1); }
static void sback(int v) { siglongjmp(senv, v); }
static int builtin_form(int x)
{
    int a = 0;
    if (__builtin_setjmp(buf) == 0) {
        while (1) { a = 1; back(); }
    }
    return a == 0 ? 0 : x;
}
static int signal_form(int x)
{
    volatile int n = 0;
    int a = 0;
    if (sigsetjmp(senv, 1) == 0) {
        while (n < 3) { a = x; n = n + 1; if (n == 2) sback(5); }
    }
    return a;
}
int main(void)
{
    printf("%d %d\n", builtin_form(4), signal_form(6));
    return 0;
}
C
if "$bin/lorc" -optimize -nocleanup -Fejump2 jump2.c; then
  out=$(./jump2) || fail "pass-through: jump2 exited with $?"
  [ "$out" = "4 6" ] || fail "pass-through: the host's setjmp spellings: unexpected output: $out"
else
  fail "pass-through: lorc failed on jump2.c"
fi

# 4. Skipped: the routine group's skip option writes the unit without the phases.
rm -f LOPT_* LPRE* primes
if "$bin/lorc" -optimize -nocleanup -kroutine=sieve_count -kskip -Feprimes main.c sieve.c; then
  out=$(./primes 100) || fail "skip: primes exited with $?"
  [ "$out" = "25 primes below 100" ] || fail "skip: unexpected output: $out"
  grep -q '^int sieve_count( int limit )$' LOPT_sieve.c || fail "skip: the function is missing from LOPT_sieve.c"
else
  fail "skip: lorc failed"
fi

# 5. Without the phases: a file whose last unit holds only declarations, and a file of
# declarations alone.
cat > table.c <<'C'
int first(void);
int first(void) { return 3; }
int table[4] = { 1, 2, 3, 4 };
struct pair { int a, b; };
struct pair origin = { 5, 6 };
C
cat > usetable.c <<'C'
#include <stdio.h>
extern int table[4];
struct pair { int a, b; };
extern struct pair origin;
extern const char *greeting;
int first(void);
int main(void)
{
    printf("%d %d %d %s\n", table[first()], origin.a, origin.b, greeting);
    return 0;
}
C
cat > decls.c <<'C'
const char *greeting = "hello";
C
if "$bin/lorc" -optimize -nocleanup -Fetable usetable.c table.c decls.c; then
  out=$(./table) || fail "declarations: table exited with $?"
  [ "$out" = "4 5 6 hello" ] || fail "declarations: unexpected output: $out"
  grep -q 'origin' LOPT_table.c || fail "declarations: origin missing from LOPT_table.c"
  grep -q 'greeting' LOPT_decls.c || fail "declarations: greeting missing from LOPT_decls.c"
else
  fail "declarations: lorc failed"
fi

# 6. A syntax error: nothing of the erroneous unit is written, nothing is built, lorc fails.
cat > bad.c <<'C'
int good(int x) { return x + 1; }
int bad(int x) { return x + ; }
int main(void) { return good(0); }
C
rm -f bad
if "$bin/lorc" -optimize -nocleanup -Febad bad.c >bad.log 2>&1; then
  fail "syntax error: lorc succeeded"
fi
[ ! -e bad ] || fail "syntax error: a program was built"
if grep -qE '\bbad *\(' LOPT_bad.c 2>/dev/null; then fail "syntax error: the erroneous unit was written"; fi
grep -q 'syntax error' errors.txt bad.log 2>/dev/null || fail "syntax error: no syntax error reported"

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "kernel fates: all cases passed"
