#!/usr/bin/env bash
# `lorc -optimize` as the C compiler of a build, with the real kernel: make's built-in rules and a
# -Werror build, -o as cc takes it, -E, the usage, a syntax error reported at the user's file and
# line, a packed structure in the user's header (the warning and the right program), an aligned
# buffer that changes no layout and an exported routine in a default build (through the kernel, the
# right program; under -fvisibility=hidden around it), a variable-length array (around the kernel,
# with its warning), debug lines and a debug
# unit that name the user's source, a CMake project whose compiler is a wrapper around lorc
# (identified as GNU) and an autoconf project that finds a GNU C compiler.
# Usage: dropin_build.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"
export PATH="$bin:$PATH"

# 1. make's built-in rules (cc -c -o x.o x.c, then the link with -o), with the warning flags of a
# strict build: the host compiler's warnings on the kernel's text must not fail it.
mkdir make && cd make
cat > util.h <<'C'
int twice(int x);
C
cat > util.c <<'C'
#include "util.h"
int twice(int x) { return 2 * x; }
C
cat > main.c <<'C'
#include <stdio.h>
#include "util.h"

int main(void)
{
    int i, s = 0;
    for (i = 0; i < 10; i++) s += twice(i);
    printf("%d\n", s);
    return 0;
}
C
cat > Makefile <<'M'
prog: main.o util.o
	$(CC) $(CFLAGS) -o $@ main.o util.o
main.o util.o: util.h
M
if make CC="lorc -optimize" CFLAGS="-O2 -Wall -Wextra -Werror" > make.log 2>&1; then
  out=$(./prog) || fail "make: prog exited with $?"
  [ "$out" = "90" ] || fail "make: unexpected output: $out"
  for f in main.o util.o main.out util.out errors.txt; do [ -s "$f" ] || fail "make: $f missing"; done
  leftover=$(ls | grep -E '^(LPREP|LPREO|LPREA|LOPT)_' || true)
  [ -z "$leftover" ] || fail "make: scratch files left: $leftover"
  if grep -q "without optimization" make.log; then fail "make: a source went around the kernel"; fi
else
  fail "make failed"
  cat make.log >&2
fi
# -oNAME glued, -o before -c.
lorc -optimize -outil2.o -c util.c > /dev/null || fail "-oNAME: lorc failed"
[ -s util2.o ] || fail "-oNAME: no util2.o"
lorc -optimize -o prog2 main.c util2.o > /dev/null || fail "-o prog: lorc failed"
[ "$(./prog2)" = "90" ] || fail "-o prog: unexpected output"
# -E is the compiler's preprocessing alone, also of a text the kernel would refuse (autoconf's
# check of the preprocessor).
printf '#include <limits.h>\n#define WORD plain\nSyntax error WORD\n' > cpp.c
if lorc -optimize -E cpp.c > cpp.log 2>&1; then
  grep -q '^Syntax error plain$' cpp.log || fail "-E: the text is not the preprocessed source"
else
  fail "-E: lorc failed"
  cat cpp.log >&2
fi
lorc -optimize -E cpp.c -o cpp.i > /dev/null || fail "-E -o: lorc failed"
grep -q '^Syntax error plain$' cpp.i || fail "-E -o: cpp.i is not the preprocessed source"
# -x c before a file of another name, and before standard input (build systems' probes): the
# language reaches that file only, not the runtime libraries of the link; the program is cc's. An
# assembly file under -c gets its object, also under -o (none was written, the status 0).
cp main.c main.txt
lorc -optimize -O2 -x c main.txt util.c -o prog3 > x.log 2>&1 || { fail "-x c: lorc failed"; cat x.log >&2; }
[ "$(./prog3)" = "90" ] || fail "-x c: unexpected output"
grep -qx 'Warning: main.txt is compiled without optimization: the kernel takes C sources named \*.c' x.log ||
  fail "-x c: no warning for main.txt: $(cat x.log)"
lorc -optimize -kconc -x c - -x none util2.o -o prog4 < main.c > x.log 2>&1 || { fail "-x c -: lorc failed"; cat x.log >&2; }
[ "$(./prog4)" = "90" ] || fail "-x c -: unexpected output"
lorc -optimize -c -x c main.txt -o main3.o > /dev/null 2>&1 || fail "-c -x c -o: lorc failed"
[ -s main3.o ] || fail "-c -x c -o: no main3.o"
printf '\t.globl seven_s\nseven_s:\n\tmovl $7, %%eax\n\tret\n\t.section .note.GNU-stack,"",@progbits\n' > seven.s
lorc -optimize -c seven.s > /dev/null && [ -s seven.o ] || fail "-c seven.s: no seven.o"
lorc -optimize -c seven.s -o seven2.o > /dev/null && [ -s seven2.o ] || fail "-c seven.s -o: no seven2.o"
# -fsyntax-only checks and writes nothing; -M and -MM give cc's dependency rules.
lorc -optimize -fsyntax-only main.c util.c > /dev/null 2>&1 || fail "-fsyntax-only: lorc failed"
[ "$(lorc -optimize -MM main.c util.c 2> /dev/null)" = "$(cc -MM main.c util.c)" ] || fail "-MM: not cc's rules"
# The compiler's queries without input files, as libtool's configure asks them, answered as cc's.
for q in -dumpversion -dumpmachine -print-prog-name=ld -print-search-dirs -print-multi-os-directory; do
  [ "$(lorc -optimize $q 2> /dev/null)" = "$(cc $q)" ] || fail "lorc $q: not cc's answer"
done
lorc -v > v.log 2>&1 && grep -q '^gcc version' v.log || fail "lorc -v: no version of the compiler"
# The preprocessor's warnings on the user's source come once, from the host compiler's own mode.
printf '#warning "look here"\nint seven(void) { return 7; }\n' > warn.c
lorc -optimize -c warn.c -o warn.o > warn.log 2>&1 || fail "#warning: lorc failed"
[ "$(grep -c 'warning: #warning "look here"' warn.log)" = 1 ] || fail "#warning: not given once: $(cat warn.log)"
cd ..

# 2. The usage, as a compiler gives it.
if lorc > usage.out 2> usage.err; then fail "usage: lorc without arguments succeeded"; fi
grep -q '^Usage: lorc' usage.err || fail "usage: no usage text on standard error"
lorc --help > help.out || fail "--help: status $?"
grep -q 'errors.txt' help.out || fail "--help: the usage does not say where the messages go"
lorc --version > version.out || fail "--version: status $?"
grep -q '^lorc ' version.out || fail "--version: $(cat version.out)"

# 3. A syntax error in the user's file: reported with that file's name and line, never with a
# scratch file's.
mkdir syntax && cd syntax
cat > bad.c <<'C'
#include <stdio.h>
#include "h.h"

int f(void)
{
    return LIMIT + ;
}
C
printf '/* a header */\n#define LIMIT 4\n' > h.h
if lorc -optimize -c bad.c -o bad.o > bad.log 2>&1; then fail "syntax error: lorc succeeded"; fi
[ ! -e bad.o ] || fail "syntax error: an object was built"
grep -q 'line 6, column [0-9]*, file bad.c: *syntax error' errors.txt ||
  fail "syntax error: not reported at bad.c line 6: $(cat errors.txt)"
grep -q '1 error in file bad.c' bad.log || fail "syntax error: the count does not name bad.c"
if grep -n 'LPRE\|LOPT' errors.txt bad.log >&2; then fail "syntax error: a scratch file is named"; fi
cd ..

# 4. A packed structure in the user's header: the warning, and the program the host compiler builds.
mkdir packed && cd packed
cat > rec.h <<'C'
struct rec { char tag; int value; } __attribute__((packed));
C
cat > packed.c <<'C'
#include <stdio.h>
#include <stddef.h>
#include "rec.h"

int main(void)
{
    struct rec r[2];
    r[1].value = 7;
    printf("%d %d %d\n", (int)sizeof(struct rec), (int)offsetof(struct rec, value), r[1].value);
    return 0;
}
C
reference packed.c
if lorc -optimize -o packed packed.c > packed.log 2>&1; then
  grep -q '^Warning: attribute packed in packed.c changes layout or meaning; compiled without optimization$' \
    packed.log || fail "packed: no warning: $(cat packed.log)"
  [ "$(./packed)" = "$expected" ] || fail "packed: output $(./packed), expected $expected"
  [ "$expected" = "5 1 7" ] || fail "packed: the host compiler's program gives $expected"
else
  fail "packed: lorc failed"
  cat packed.log >&2
fi
cd ..

# 4b. An aligned buffer in the user's header that the host compiler lays out alike without the
# attribute (libiberty's md5.h) goes through the kernel, and the program is the host compiler's.
mkdir aligned && cd aligned
cat > ctx.h <<'C'
#define ALIGNED_AS(t) __attribute__ ((__aligned__ (__alignof__ (t))))
struct ctx { unsigned a, b; unsigned buflen; char buffer[64] ALIGNED_AS(unsigned); };
C
cat > aligned.c <<'C'
#include <stdio.h>
#include <string.h>
#include "ctx.h"

int main(void)
{
    struct ctx c;
    unsigned i, s = 0;
    memset(&c, 0, sizeof c);
    for (i = 0; i < sizeof c.buffer; i++) c.buffer[i] = (char) (i * 3);
    for (i = 0; i < sizeof c.buffer; i++) s += (unsigned char) c.buffer[i];
    printf("%d %d %u\n", (int) sizeof(struct ctx), (int) ((char *) c.buffer - (char *) &c), s);
    return 0;
}
C
reference aligned.c
if lorc -optimize -o aligned aligned.c > aligned.log 2>&1; then
  if grep -q "without optimization" aligned.log; then fail "aligned: went around the kernel: $(cat aligned.log)"; fi
  grep -q '^0 errors in file aligned.c' aligned.log || fail "aligned: not through the kernel: $(cat aligned.log)"
  [ "$(./aligned)" = "$expected" ] || fail "aligned: output $(./aligned), expected $expected"
else
  fail "aligned: lorc failed"
  cat aligned.log >&2
fi
cd ..

# 4c. An exported routine marked visibility("default") in the user's header (lz4's LZ4LIB_API): the
# attribute changes nothing in a default build, which goes through the kernel; under
# -fvisibility=hidden it keeps the symbol exported, so the source goes around the kernel.
mkdir visible && cd visible
cat > api.h <<'C'
#define API __attribute__ ((visibility ("default")))
API int api_sum(const int *v, int n);
C
cat > visible.c <<'C'
#include <stdio.h>
#include "api.h"

int api_sum(const int *v, int n)
{
    int i, s = 0;
    for (i = 0; i < n; i++) s += v[i];
    return s;
}

int main(void)
{
    int v[5] = {1, 2, 3, 4, 5};
    printf("%d\n", api_sum(v, 5));
    return 0;
}
C
reference visible.c
if lorc -optimize -o visible visible.c > visible.log 2>&1; then
  if grep -q "without optimization" visible.log; then fail "visible: went around the kernel: $(cat visible.log)"; fi
  grep -q '^0 errors in file visible.c' visible.log || fail "visible: not through the kernel: $(cat visible.log)"
  [ "$(./visible)" = "$expected" ] || fail "visible: output $(./visible), expected $expected"
else
  fail "visible: lorc failed"
  cat visible.log >&2
fi
if lorc -optimize -fPIC -fvisibility=hidden -c visible.c -o hidden.o > hidden.log 2>&1; then
  grep -q '^Warning: attribute visibility in visible.c changes layout or meaning; compiled without optimization$' \
    hidden.log || fail "visible: no warning under -fvisibility=hidden: $(cat hidden.log)"
  if command -v readelf > /dev/null && ! readelf -s hidden.o | grep ' api_sum$' | grep -q DEFAULT; then
    fail "visible: api_sum is not exported under -fvisibility=hidden"
  fi
else
  fail "visible: lorc -fvisibility=hidden failed"
  cat hidden.log >&2
fi
cd ..

# 4d. A variable-length array (the host compiler's dialect has them; libiberty's cp-demangle.c under
# __GNUC__; one in a structure, one of two dimensions): the kernel refuses its size, and the source
# is compiled around it with a warning, not a failed build; a negative size is still the kernel's
# error.
mkdir vla && cd vla
cat > vla.c <<'C'
#include <stdio.h>

static int member_and_rows(int n)
{
    struct rows { int i[n]; int value; } s[2];
    int m[n][n];
    m[n - 1][n - 1] = 3;
    s[1].value = n;
    return s[1].value + m[n - 1][n - 1];
}

static int sum_squares(int n)
{
    int v[n > 0 ? n : 1];
    int i, s = 0;
    for (i = 0; i < n; i++) v[i] = i * i;
    for (i = 0; i < n; i++) s += v[i];
    return s;
}

int main(void)
{
    printf("%d %d\n", sum_squares(10), member_and_rows(4));
    return 0;
}
C
# around_kernel SOURCE LABEL WARNING: lorc builds SOURCE's program without the kernel, with the
# warning line (a grep -x pattern) and none of the kernel's errors, and it prints what cc's does.
around_kernel() {
  local src=$1 label=$2 warning=$3 name=${1%.c}
  reference "$src"
  if lorc -optimize -o "$name" "$src" > "$name.log" 2>&1; then
    grep -qx "$warning" "$name.log" || fail "$label: no warning: $(cat "$name.log")"
    if grep -q 'Error:' "$name.log"; then fail "$label: the kernel's errors are shown: $(cat "$name.log")"; fi
    [ "$(./"$name")" = "$expected" ] || fail "$label: output $(./"$name"), expected $expected"
  else
    fail "$label: lorc failed"
    cat "$name.log" >&2
  fi
}
around_kernel vla.c vla 'Warning: a variable-length array in vla.c is not taken by the kernel; compiled without optimization'
# Constructs of the host compiler's dialect that the kernel's grammar lacks (designated
# initializers, a compound literal, ?: without its middle operand): around the kernel with its
# first error in the warning; a unit that the host compiler refuses too (in the user's dialect)
# fails with its errors.
cat > c99.c <<'C'
#include <stdio.h>
struct pt { int x, y; };
static int table[8] = { [2] = 5, [6] = 9 };
static struct pt origin = { .y = 3 };
int main(void)
{
    int a = 0, s = 0, i;
    struct pt p = (struct pt){ 4, 5 };
    for (i = 0; i < 8; i++) s += table[i];
    printf("%d %d %d %d\n", s, origin.y, p.x + p.y, a ? : 7);
    return 0;
}
C
around_kernel c99.c "not taken" \
  'Warning: c99.c is not taken by the kernel (line 3, column [0-9]*, file c99.c: syntax error); compiled without optimization'
if lorc -optimize -std=c89 -pedantic-errors -c c99.c > c89.log 2>&1; then fail "not taken: -std=c89 -pedantic-errors builds it"; fi
grep -q '^c99.c:3:[0-9]*: error' c89.log || fail "not taken: no error at c99.c line 3 under c89: $(cat c89.log)"
printf 'int f(void) { int a[2][-1]; return 0; }\n' > negative.c
if lorc -optimize -c negative.c > negative.log 2>&1; then fail "vla: a negative array size compiles"; fi
grep -q '^Error: line 1: file negative.c: array size zero or negative\.$' negative.log ||
  fail "vla: no error of the kernel: $(cat negative.log)"
# A unit too large for the kernel's heap limit is compiled without it, with the limit's warning.
cp c99.c heap.c
sed -i 's/\[2\] = 5, \[6\] = 9/0, 0, 5, 0, 0, 0, 9/; s/{ .y = 3 }/{ 0, 3 }/; s/(struct pt){ 4, 5 }/origin/; s/a ? : 7/a ? a : 7/' heap.c
reference heap.c
if lorc -optimize -kheaplimit=1 -o heap heap.c > heap.log 2>&1; then
  grep -qx 'Warning: heap.c is not taken by the kernel (its heap limit was reached; -kheaplimit=MB raises it); compiled without optimization' heap.log ||
    fail "heap limit: no warning: $(cat heap.log)"
  [ "$(./heap)" = "$expected" ] || fail "heap limit: output $(./heap), expected $expected"
  lorc -optimize -kheaplimit=100 -c heap.c > heap100.log 2>&1 || fail "heap limit: the unit fails at 100 MB"
  if grep -q 'not taken' heap100.log; then fail "heap limit: at 100 MB the unit goes around the kernel"; fi
else
  fail "heap limit: lorc failed: $(cat heap.log)"
fi
# A long juxtaposition of string literals (100,000 of them, as generated code has) is joined in
# time linear in its length: it once took minutes; its size is cc's.
{
  printf '#include <stdio.h>\nstatic const char text[] =\n'
  for ((i = 0; i < 1000; i++)); do
    printf '"0123456789" "abcdefghij" "klmnopqrst" "uvwxyzABCD" "EFGHIJKLMN" '
    printf '"OPQRSTUVWX" "YZ01234567" "89abcdefgh" "ijklmnopqr" "stuvwxyz01"\n'
    printf '"0123456789" "abcdefghij" "klmnopqrst" "uvwxyzABCD" "EFGHIJKLMN" '
    printf '"OPQRSTUVWX" "YZ01234567" "89abcdefgh" "ijklmnopqr" "stuvwxyz01"\n'
  done | awk '{ for (k = 0; k < 5; k++) print }'
  printf ';\nint main(void) { printf("%%d %%c\\n", (int) sizeof text, text[sizeof text - 2]); return 0; }\n'
} > strings.c
reference strings.c
if timeout 60 lorc -optimize -o strings strings.c > strings.log 2>&1; then
  if grep -q 'not taken' strings.log; then fail "strings: around the kernel: $(cat strings.log)"; fi
  [ "$(./strings)" = "$expected" ] || fail "strings: output $(./strings), expected $expected"
else
  fail "strings: lorc failed or took over 60 s"
fi
# A forced include is in the preprocessing for the kernel: its output is compiled without it (the
# structure was defined twice). A source compiled as it is beside one that goes through the kernel
# needs it: then both are compiled as they are.
printf 'struct pt { int x, y; };\nstatic int counter = 5;\n' > forced.h
printf '#include <stdio.h>\nint other(void);\nint main(void) { struct pt p = {1, 2}; printf("%%d %%d\\n", p.x + p.y + counter, other()); return 0; }\n' > forced.c
printf 'int other(void) { struct pt q = {3, 4}; return q.y + counter; }\n' > plain_other.c
printf 'int other(void) { _Bool b = 2; struct pt q = {3, 4}; return b + q.y + counter; }\n' > bool_other.c
for other in plain_other bool_other; do
  cc -w -include forced.h forced.c $other.c -o forced_ref && expected=$(./forced_ref)
  if lorc -optimize -include forced.h -o forced_$other forced.c $other.c > forced_$other.log 2>&1; then
    [ "$(./forced_$other)" = "$expected" ] || fail "-include with $other: output $(./forced_$other), expected $expected"
  else
    fail "-include with $other: lorc failed: $(cat forced_$other.log)"
  fi
done
if grep -q 'not taken\|without optimization' forced_plain_other.log; then fail "-include: a source goes around the kernel: $(cat forced_plain_other.log)"; fi
grep -qx 'Warning: forced.c is compiled without optimization: -include goes to every source of the compile, and bool_other.c is compiled as it is' forced_bool_other.log ||
  fail "-include beside a source compiled as it is: no warning: $(cat forced_bool_other.log)"
cd ..

# 5. The debug lines of a -g build name the user's source, not the kernel's output.
if command -v objdump > /dev/null; then
  (cd make && lorc -optimize -g -c main.c -o debug.o > /dev/null) || fail "debug: lorc failed"
  # The rows of the line table (the unit's own name, the compiled file, heads them).
  lines=$(objdump --dwarf=decodedline make/debug.o | grep -E '^[^ ]+ +[0-9]+ +0x|^[^ ]+ +[0-9]+ +0 ' || true)
  grep -q '^main.c ' <<< "$lines" || fail "debug: no line of main.c"
  if grep -q 'LOPT_\|LPRE' <<< "$lines"; then fail "debug: the lines name a scratch file: $lines"; fi
  # The compilation unit is the user's source too.
  # (awk reads to the end: a reader that stops at the first match would end objdump with SIGPIPE,
  # which pipefail and -e turn into a silent exit of this script.)
  unit=$(objdump --dwarf=info make/debug.o | awk '/DW_AT_name/ && !found { sub(/.*: /, ""); print; found = 1 }')
  [ "$unit" = main.c ] || fail "debug: the compilation unit is named $unit"
fi

# 6. CMake with CMAKE_C_COMPILER set to a wrapper around lorc -optimize: configures, builds, runs.
if command -v cmake > /dev/null; then
  mkdir -p cmake/src && cd cmake
  cp ../make/util.h ../make/util.c ../make/main.c src/
  cat > src/CMakeLists.txt <<'M'
cmake_minimum_required(VERSION 3.13)
project(dropin C)
add_library(util STATIC util.c)
add_executable(prog main.c)
target_link_libraries(prog util)
M
  printf '#!/bin/sh\nexec "%s/lorc" -optimize "$@"\n' "$bin" > lorcc
  chmod +x lorcc
  if cmake -S src -B build -DCMAKE_C_COMPILER="$PWD/lorcc" > cmake.log 2>&1 &&
    cmake --build build >> cmake.log 2>&1; then
    [ "$(./build/prog)" = "90" ] || fail "cmake: unexpected output"
    grep -q 'The C compiler identification is GNU' cmake.log || fail "cmake: the compiler is not GNU: $(head -3 cmake.log)"
  else
    fail "cmake: the project does not configure and build"
    cat cmake.log >&2
  fi
  cd ..
fi

# 7. autoconf finds a GNU C compiler (and so gives CFLAGS -O2), and the configured build runs.
if command -v autoconf > /dev/null; then
  mkdir autoconf && cd autoconf
  cp ../make/util.h ../make/util.c ../make/main.c .
  cat > configure.ac <<'M'
AC_INIT([dropin], [1])
AC_PROG_CC
AC_CHECK_HEADERS([stdlib.h unistd.h])
AC_CONFIG_FILES([Makefile])
AC_OUTPUT
M
  printf 'prog: main.c util.c
	$(CC) $(CFLAGS) -o $@ main.c util.c
' > Makefile.in
  if autoconf > autoconf.log 2>&1 && ./configure CC="lorc -optimize" > configure.log 2>&1 &&
    make > make.log 2>&1; then
    grep -Eq '^checking whether (we are using the GNU C compiler|the compiler supports GNU C)\.\.\. yes$'       configure.log || fail "autoconf: not a GNU C compiler: $(grep -i 'gnu c' configure.log)"
    grep -q "^CFLAGS='-g -O2'$" config.log || fail "autoconf: CFLAGS $(grep '^CFLAGS=' config.log)"
    [ "$(./prog)" = "90" ] || fail "autoconf: unexpected output"
  else
    fail "autoconf: the project does not configure and build"
    cat autoconf.log configure.log make.log config.log >&2
  fi
  cd ..
fi

finish "drop-in builds: all cases passed"
