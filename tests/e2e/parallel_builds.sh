#!/usr/bin/env bash
# `lorc -optimize` in the builds of make -j and out-of-tree builds, with the real kernel, each
# program run against cc's:
#   1. compiles of one source at the same time (-c with -o, and links with -o) never meet: each
#      object or program has its own -D value;
#   2. the host compiler's names: x.o in the current directory, a.out, -S writes assembly;
#   3. -MMD -MP in an out-of-tree Makefile give obj/x.d with obj/x.o as target; -MD -MF -MT;
#   4. the listing goes beside the object and not beside the source, names the source and not a
#      scratch file, and a failed kernel run leaves none; the kernel's console lines go to
#      standard error;
#   5. warning switches bring the host compiler's warnings on the user's code, once, and -Werror
#      fails the build as cc's does.
# Usage: parallel_builds.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"
export PATH="$bin:$PATH"

# 1. Twenty compiles of one source at once, with different values.
mkdir par && cd par
cat > value.c <<'C'
#include <stdio.h>
static int table[16];
int main(void)
{
    int i, s = 0;
    for (i = 0; i < 16; i++) table[i] = V + i;
    for (i = 0; i < 16; i++) s += table[i] - i;
    printf("%d\n", s / 16);
    return 0;
}
C
mkdir obj
pids=()
for i in $(seq 1 20); do
  lorc -optimize -DV="$i" -c value.c -o "obj/v$i.o" > "c$i.log" 2>&1 & pids+=($!)
  lorc -optimize -DV="$((i + 100))" value.c -o "p$i" > "l$i.log" 2>&1 & pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done
for i in $(seq 1 20); do
  if cc "obj/v$i.o" -o "v$i" 2> /dev/null; then
    [ "$(./"v$i")" = "$i" ] || fail "parallel -c: v$i.o prints $(./"v$i"), not $i: $(cat "c$i.log")"
  else
    fail "parallel -c: obj/v$i.o missing or broken: $(cat "c$i.log")"
  fi
  if [ -x "p$i" ]; then
    [ "$(./"p$i")" = "$((i + 100))" ] || fail "parallel link: p$i prints $(./"p$i"), not $((i + 100))"
  else
    fail "parallel link: no p$i: $(cat "l$i.log")"
  fi
done
leftover=$(ls | grep -E '^(LPREP|LPREO|LPREA|LOPT|LCON)_|\.o$' || true)
[ -z "$leftover" ] || fail "parallel: files left: $leftover"
cd ..

# 2. Names where no -o is given.
mkdir names && cd names
mkdir sub out
cat > a.c <<'C'
#include <stdio.h>
int b(int);
int main(void) { int i, s = 0; for (i = 0; i < 5; i++) s += b(i); printf("%d\n", s); return 0; }
C
printf 'int b(int x) { return 3 * x + 1; }\n' > sub/b.c
cc -w a.c sub/b.c -o reference
expected=$(./reference)
lorc -optimize -c a.c sub/b.c > c.log 2>&1 || fail "names: -c failed: $(cat c.log)"
for f in a.o b.o; do [ -s "$f" ] || fail "names: no $f"; done
if ls ./*.obj sub/*.o sub/*.obj 2> /dev/null; then fail "names: objects not where cc puts them"; fi
lorc -optimize a.c sub/b.c > l.log 2>&1 || fail "names: the link failed: $(cat l.log)"
[ "$(./a.out)" = "$expected" ] || fail "names: a.out prints $(./a.out), expected $expected"
rm -f a.o b.o
lorc -optimize a.c sub/b.c -o prog > l2.log 2>&1 || fail "names: the link with -o failed"
if ls ./*.o 2> /dev/null; then fail "names: a link left objects"; fi
# -S: the assembly of the kernel's output, where cc -S puts it.
lorc -optimize -S -o out/a.s a.c > s.log 2>&1 || fail "-S -o: lorc failed: $(cat s.log)"
lorc -optimize -S sub/b.c > s2.log 2>&1 || fail "-S: lorc failed: $(cat s2.log)"
if [ -s out/a.s ] && [ -s b.s ]; then
  cc out/a.s b.s -o from_asm || fail "-S: the assembly does not build"
  [ "$(./from_asm)" = "$expected" ] || fail "-S: the program prints $(./from_asm), expected $expected"
else
  fail "-S: no out/a.s or b.s"
fi
cd ..

# 3. Dependency files of an out-of-tree build.
mkdir deps && cd deps
mkdir src obj
printf '#define STEP 2\n' > src/step.h
cat > src/main.c <<'C'
#include <stdio.h>
#include "step.h"
int main(void) { int i, s = 0; for (i = 0; i < 10; i += STEP) s += i; printf("%d\n", s); return 0; }
C
cat > Makefile <<'M'
prog: obj/main.o
	$(CC) -o $@ obj/main.o
obj/%.o: src/%.c
	$(CC) -MMD -MP -c -o $@ $<
-include obj/main.d
M
if make CC="lorc -optimize" prog > make.log 2>&1; then
  [ "$(./prog)" = "20" ] || fail "deps: prog prints $(./prog)"
  if [ -f obj/main.d ]; then
    grep -q '^obj/main.o:.*src/main.c' obj/main.d || fail "deps: the target is not obj/main.o: $(cat obj/main.d)"
    grep -q 'src/step.h' obj/main.d || fail "deps: step.h is not a prerequisite: $(cat obj/main.d)"
    grep -q '^src/step.h:' obj/main.d || fail "deps: -MP gave no phony target: $(cat obj/main.d)"
    sleep 1
    printf '#define STEP 5\n' > src/step.h
    make CC="lorc -optimize" prog > make2.log 2>&1 || fail "deps: the second make failed"
    [ "$(./prog)" = "5" ] || fail "deps: a changed header did not rebuild main.o: $(./prog)"
  else
    fail "deps: no obj/main.d: $(ls obj)"
  fi
  [ -e obj/main.out ] || fail "listing: not beside the object"
  if ls src/*.out src/LOPT_* src/LPRE* 2> /dev/null; then fail "out-of-tree: files beside the source"; fi
else
  fail "deps: make failed"
  cat make.log >&2
fi
lorc -optimize -MD -MF obj/own.dep -MT custom -c src/main.c -o obj/m2.o > md.log 2>&1 || fail "-MF -MT: lorc failed"
grep -q '^custom:.*src/main.c' obj/own.dep 2> /dev/null || fail "-MF -MT: obj/own.dep is wrong"
cd ..

# 4. The kernel's console lines and a failed run's listing.
mkdir console && cd console
printf 'int seven(void) { return 7; }\n' > ok.c
lorc -optimize -c ok.c > ok.stdout 2> ok.err || fail "console: lorc failed"
[ ! -s ok.stdout ] || fail "console: lines on standard output: $(cat ok.stdout)"
grep -q '^0 errors in file ok.c' ok.err || fail "console: the error count is not on standard error"
# The listing's options page names the user's source, not the scratch files.
grep -q '^ *input=ok.c$' ok.out || fail "listing: the input is not named ok.c"
if grep -n 'LOPT_\|LPRE\|lorc[0-9]' ok.out; then fail "listing: a scratch file is named"; fi
lorc -optimize -v -c ok.c > v.out 2> /dev/null || fail "console -v: lorc failed"
grep -q '^0 errors in file ok.c' v.out || fail "console -v: the error count is not on standard output"
printf 'int bad(void) { return 1 + ; }\n' > bad.c
if lorc -optimize -c bad.c > bad.log 2>&1; then fail "console: a syntax error passed"; fi
[ ! -e bad.out ] || fail "console: a failed run left its listing"
grep -q 'syntax error' bad.log || fail "console: the syntax error is not shown"
[ "$(tail -n 1 bad.log)" = "lorc: kernel run on bad.c failed: lorckern exited with status 2" ] ||
  fail "console: the failure is not the last line: $(cat bad.log)"
cd ..

# 5. Warnings on the user's code.
mkdir warn && cd warn
cat > w.c <<'C'
#include <stdio.h>
int main(void)
{
    int unused_here;
    printf("%d\n", 6 * 7);
    return 0;
}
C
lorc -optimize -Wall -c w.c -o w.o > w.log 2>&1 || fail "warnings: lorc -Wall failed: $(cat w.log)"
[ "$(grep -c "w.c:4:[0-9]*: warning: unused variable .unused_here." w.log)" = 1 ] ||
  fail "warnings: the unused variable is not reported once at w.c:4: $(cat w.log)"
lorc -optimize -c w.c -o w2.o > w2.log 2>&1 || fail "warnings: lorc failed"
if grep -q warning w2.log; then fail "warnings: given without being asked for: $(cat w2.log)"; fi
if lorc -optimize -Wall -Werror -c w.c -o w3.o > w3.log 2>&1; then fail "warnings: -Werror passed"; fi
[ ! -e w3.o ] || fail "warnings: -Werror left an object"
if grep -n 'LOPT_\|LPRE' w3.log; then fail "warnings: a scratch file is named"; fi
cc -w w.c -o reference
lorc -optimize -Wall -Wno-unused-variable -Werror w.c -o lor > w4.log 2>&1 || fail "warnings: -Wno- failed: $(cat w4.log)"
[ "$(./lor)" = "$(./reference)" ] || fail "warnings: the program differs from cc's"
cd ..

finish "parallel and out-of-tree builds: all cases passed"
