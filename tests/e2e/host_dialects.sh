#!/usr/bin/env bash
# The kernel reads what the host compiler compiles: a program including the common C library
# headers goes through the kernel under each -std and at -O0 and -O2 (where glibc's headers show
# inline bodies), sees the host compiler's predefined macros, and runs as cc's program does; two
# units including the headers at -O2 link (no inline-only body becomes a definition); the asm
# labels of the headers keep their symbols (the C99 scanf); a source using _Bool goes around the
# kernel with its warning and runs as cc's.
# Usage: host_dialects.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > headers.c <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <math.h>
#include <ctype.h>
#include <stdint.h>
#include <inttypes.h>
#include <errno.h>
#include <assert.h>
#include <limits.h>
#include <time.h>
#include <signal.h>
#include <stdarg.h>
#include <setjmp.h>
#include <unistd.h>
#include <sys/types.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <pthread.h>

#ifndef __STDC_VERSION__
#define __STDC_VERSION__ 0L
#endif
#ifdef __GNUC__
#define GNU 1
#else
#define GNU 0
#endif
#ifdef __OPTIMIZE__
#define OPTIMIZE 1
#else
#define OPTIMIZE 0
#endif

static int sum(int n, ...)
{
    va_list ap;
    int i, s = 0;
    va_start(ap, n);
    for (i = 0; i < n; i++) s += va_arg(ap, int);
    va_end(ap);
    return s;
}

int main(void)
{
    char buf[64];
    int i, s = 0, n = 0;
    int64_t big = INT64_C(1) << 40;
    for (i = 0; i < 20; i++) s += i * i;
    snprintf(buf, sizeof buf, "%d %" PRId64, s, big);
    for (i = 0; buf[i] != '\0'; i++) n += isdigit((unsigned char) buf[i]) != 0;
    /* The scanf of the dialect: the C99 one of the headers' asm labels reads %a as a float. */
    float f = 0;
    sscanf("2.5", "%a", &f);
    printf("%ld %d %d %s %d %g %d %ld %g\n", (long) __STDC_VERSION__, GNU, OPTIMIZE, buf, n,
           sqrt(256.0), sum(3, 1, 2, 3), strtol("077", NULL, 8), f);
    return (int) strlen(buf) - 18;
}
C

for std in gnu89 c99 gnu99 c11 gnu11 gnu17 ""; do
  for o in -O0 -O2; do
    flags=($o)
    [ -n "$std" ] && flags+=(-std=$std)
    name="headers_${std:-default}$o"
    cc -w -fwrapv "${flags[@]}" headers.c -o reference -lm
    expected=$(./reference)
    if build_and_compare "$name" headers.c "${flags[@]}"; then
      grep -q '^0 errors in file headers.c' "$name.log" || fail "$name: not through the kernel: $(cat "$name.log")"
    fi
  done
done
# The predefined macros the kernel's copy saw: the host's dialect by default, gnu17.
grep -q '^201710 1 0 ' <<< "$(./headers_default-O0)" || fail "default dialect: $(./headers_default-O0)"

# Two units including the headers at -O2 link: the headers' extern inline bodies stay declarations.
cat > one.c <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <ctype.h>
int other(const char *s);
int main(void) { printf("%d %d\n", atoi("12"), other("34")); return 0; }
C
cat > two.c <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <ctype.h>
int other(const char *s) { return atoi(s) + 97; }
C
cat > lower.c <<'C'
#include <ctype.h>
int lower(int c) { return tolower(c); }
C
for std in gnu89 gnu17; do
  if "$bin/lorc" -optimize -O2 -std=$std one.c two.c -o two_units > two_units.log 2>&1; then
    [ "$(./two_units)" = "12 131" ] || fail "two units -std=$std: output $(./two_units)"
    [ "$(grep -c '^0 errors in file' two_units.log)" = 2 ] || fail "two units -std=$std: $(cat two_units.log)"
  else
    fail "two units -std=$std: lorc failed"
    cat two_units.log >&2
  fi
done

# tolower is a statement expression at -O2: its unit goes around the kernel, with the warning.
if "$bin/lorc" -optimize -O2 -c lower.c > lower.log 2>&1; then
  grep -q '^Warning: a GNU statement expression in lower.c is not taken by the kernel; compiled without optimization$' \
    lower.log || fail "lower: no warning: $(cat lower.log)"
else
  fail "lower: lorc failed"
  cat lower.log >&2
fi

# _Bool (and <stdbool.h>'s bool): compiled without the kernel, with the warning; conversions give 0
# or 1 as cc's do.
cat > bools.c <<'C'
#include <stdio.h>
#include <stdbool.h>
int main(void)
{
    int x = 7, *p = &x, *q = 0;
    _Bool a = 2;
    bool b = 0.5, c = p, d = q, e = (_Bool) 256;
    printf("%d %d %d %d %d %d %d\n", a, b, c, d, e, (_Bool) 2 == 1, (int) sizeof(bool));
    return 0;
}
C
reference bools.c
if "$bin/lorc" -optimize bools.c -o bools > bools.log 2>&1; then
  grep -q '^Warning: the type _Bool in bools.c is not taken by the kernel; compiled without optimization$' \
    bools.log || fail "bools: no warning: $(cat bools.log)"
  [ "$(./bools)" = "$expected" ] || fail "bools: output $(./bools), expected $expected"
else
  fail "bools: lorc failed"
  cat bools.log >&2
fi
[ "$expected" = "1 1 1 0 1 1 1" ] || fail "bools: the host compiler's program gives $expected"

# <link.h> names gcc's 128-bit integer typedefs in structures: a unit that includes it goes through
# the kernel (configure's check of the header, libbacktrace's dl_iterate_phdr); a unit that computes
# with __int128 goes around it, with the warning.
cat > phdr.c <<'C'
#define _GNU_SOURCE
#include <link.h>
#include <stdio.h>
static int count(struct dl_phdr_info *info, size_t size, void *data)
{
    int *n = data;
    n[0]++;
    n[1] += info->dlpi_phnum > 0 && size >= sizeof *info;
    return 0;
}
int main(void)
{
    int n[2] = {0, 0};
    dl_iterate_phdr(count, n);
    printf("%d %d\n", n[0] > 0, n[0] == n[1]);
    return 0;
}
C
cat > wide.c <<'C'
#include <stdio.h>
int main(void)
{
    unsigned __int128 x = (unsigned __int128) 1 << 100;
    printf("%u\n", (unsigned) (x >> 98));
    return 0;
}
C

# The headers' layout attributes: an integer typedef's mode keeps its size through the kernel
# (<sys/types.h>'s register_t, <unwind.h>'s _Unwind_Ptr: 4 bytes before, a cut pointer); a unit that
# uses a packed header structure (<sys/epoll.h>'s struct epoll_event) goes around the kernel.
cat > modes.c <<'C'
#include <stdio.h>
#include <sys/types.h>
#include <unwind.h>
int main(void)
{
    register_t r = (register_t) 1 << 40;
    _Unwind_Ptr p = (_Unwind_Ptr) 1 << 40;
    printf("%d %d %d\n", (int) sizeof r, (int) sizeof p, r != 0 && p != 0);
    return 0;
}
C
cat > epoll.c <<'C'
#include <stdio.h>
#include <stddef.h>
#include <sys/epoll.h>
int main(void)
{
    printf("%d %d\n", (int) sizeof(struct epoll_event), (int) offsetof(struct epoll_event, data));
    return 0;
}
C
# A type-generic atomic builtin returns what its argument points to (a function pointer, a long):
# the unit goes around the kernel, which would keep the result in an int (a crash before).
cat > atomics.c <<'C'
#include <stdio.h>
typedef int (*fn)(int);
static int twice(int x) { return 2 * x; }
static fn slot;
static long counter = 1L << 40;
static void get(fn *out, long *seen)
{
    *out = __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
    *seen = __sync_fetch_and_add(&counter, 1);
}
int main(void)
{
    fn f;
    long seen;
    __atomic_store_n(&slot, twice, __ATOMIC_RELEASE);
    get(&f, &seen);
    printf("%d %d\n", f(21), seen == 1L << 40);
    return 0;
}
C

# An enumerator beyond int (the enumeration is unsigned int for the host compiler; an int
# comparison gave 0 before): around the kernel, with the warning.
cat > bigenum.c <<'C'
#include <stdio.h>
enum flags { F_LOW = 1, F_HIGH = 0x80000000 };
int main(void)
{
    enum flags f = F_HIGH;
    unsigned long w = F_HIGH;
    printf("%lx %d\n", w, f > F_LOW);
    return 0;
}
C

# One beyond 64-bit long long's signed range (gcc's enum1 test): the unsigned constant is no -1.
cat > wideenum.c <<'C'
#include <stdio.h>
enum wide { W_NONE = 0, W_ALL = 0xffffffffffffffffULL, W_MOST = 0xf0fffffffffffffeULL };
int main(void)
{
    enum wide w = W_MOST;
    printf("%d %d %llx\n", (int) sizeof(enum wide), w > W_NONE, (unsigned long long) W_ALL);
    return 0;
}
C

# The overflow predicates answer for the type of their third operand, which constant folding
# does not keep: around the kernel (it printed 0 for 1). __builtin_FILE returns a pointer (an
# implicit int cut it: a crash).
cat > overflowp.c <<'C'
#include <stdio.h>
int main(void)
{
    signed char x = 100, y = 100;
    printf("%d %d %s\n", __builtin_add_overflow_p(x, y, (signed char) 0),
           __builtin_mul_overflow_p(x, y, (short) 0), __builtin_FILE());
    return 0;
}
C
# __builtin_va_arg_pack stands only in the body of a routine that is always inlined, as written
# (the kernel's printed C failed to build): always_inline sends the unit around the kernel, which
# does not print it (what the program's debug information and backtraces show depends on it).
cat > vapack.c <<'C'
#include <stdio.h>
static inline __attribute__((always_inline)) int logged(const char *f, ...)
{
    return printf(f, __builtin_va_arg_pack()) + __builtin_va_arg_pack_len();
}
int main(void)
{
    return logged("%d %d\n", 4, 5) != 4 + 2;
}
C
# <tgmath.h>'s fabs: the routine, and the result's type, follow the argument's type (the kernel
# kept the result in an int, and its printed C declared cabsf without _Complex, which gcc refused).
cat > tgmath.c <<'C'
#include <stdio.h>
#include <tgmath.h>
int main(void)
{
    float f = -0.5f;
    double d = -0.25;
    printf("%.6f %.6f %d\n", (double) fabs(f), fabs(d), (int) sizeof(fabs(f)));
    return 0;
}
C
# <complex.h>'s routines and CMPLX compute with complex values though the user's lines never write
# _Complex: the headers' declarations, whose _Complex the pre-optimization turns into a comment,
# gave the kernel's copy real parameters (the program printed -0.00 for -3.00).
cat > cmplx.c <<'C'
#include <stdio.h>
#include <complex.h>
int main(void)
{
    printf("%.2f %.2f\n", creal(CMPLX(1.5, 2.0)), cimag(conj(CMPLX(1.0, 3.0))));
    return 0;
}
C
# gcc's option pragmas change predefined macros in gcc's own compile only, not in the
# preprocessing the kernel reads (the kernel's copy took the #else branch: "strict").
cat > optpragma.c <<'C'
#include <stdio.h>
#pragma GCC push_options
#pragma GCC optimize ("fast-math")
#ifdef __FAST_MATH__
static const char *mode = "fast";
#else
static const char *mode = "strict";
#endif
#pragma GCC pop_options
int main(void)
{
    printf("%s\n", mode);
    return 0;
}
C
cat > filename.c <<'C'
#include <stdio.h>
int main(void)
{
    printf("%s %d\n", __builtin_FILE(), __builtin_LINE());
    return 0;
}
C

# Inline assembly with operands (a compiler barrier): around the kernel, with the warning (the
# kernel's "asm undefined" failed the build before).
cat > barrier.c <<'C'
#include <stdio.h>
int main(void)
{
    int a[4] = {1, 2, 3, 4}, i, s = 0;
    __asm__ __volatile__ ("" : : "g" (a) : "memory");
    for (i = 0; i < 4; i++) s += a[i];
    printf("%d\n", s);
    return 0;
}
C

# Each case: built at -O2 against cc's build, with the line lorc must print.
for case in "phdr:0 errors in file phdr.c" \
    "wide:Warning: the 128-bit integer type (__int128) in wide.c is not taken by the kernel; compiled without optimization" \
    "modes:0 errors in file modes.c" \
    "epoll:Warning: attribute __packed__ in epoll.c changes layout or meaning; compiled without optimization" \
    "atomics:Warning: the type-generic builtin __atomic_load_n in atomics.c is not taken by the kernel; compiled without optimization" \
    "bigenum:Warning: an enumerator beyond int in bigenum.c is not taken by the kernel; compiled without optimization" \
    "wideenum:Warning: an enumerator beyond int in wideenum.c is not taken by the kernel; compiled without optimization" \
    "barrier:Warning: inline assembly with operands or qualifiers in barrier.c is not taken by the kernel; compiled without optimization" \
    "overflowp:Warning: the type-generic builtin __builtin_add_overflow_p in overflowp.c is not taken by the kernel; compiled without optimization" \
    "vapack:Warning: attribute always_inline in vapack.c changes layout or meaning; compiled without optimization" \
    "tgmath:Warning: the type-generic builtin __builtin_tgmath in tgmath.c is not taken by the kernel; compiled without optimization" \
    "cmplx:Warning: complex arithmetic (creal) in cmplx.c is not taken by the kernel; compiled without optimization" \
    "optpragma:Warning: the directive #pragma GCC push_options in optpragma.c is not taken by the kernel; compiled without optimization" \
    "filename:0 errors in file filename.c"; do
  name=${case%%:*} line=${case#*:}
  reference $name.c
  if "$bin/lorc" -optimize -O2 $name.c -o $name > $name.log 2>&1; then
    grep -qxF "$line" $name.log || fail "$name: no line '$line': $(cat $name.log)"
    [ "$(./$name)" = "$expected" ] || fail "$name: output $(./$name), expected $expected"
  else
    fail "$name: lorc failed"
    cat $name.log >&2
  fi
done
[ "$(./barrier)" = "10" ] || fail "barrier: output $(./barrier)"

# glibc's assert (a statement expression under GNU C) and __func__ go through the kernel: the
# routine's name becomes an array the routine declares, the statement expression the conditional
# of strict C. A failed
# assertion names the routine and aborts as cc's program does.
cat > asserts.c <<'C'
#include <assert.h>
#include <stdio.h>

static double a[100];

static int checked_sum(int n, int limit)
{
    int i;
    double s = 0;
    for (i = 0; i < n; i++) a[i] = i;
    for (i = 0; i < n; i++) s += a[i];
    assert(s >= 0 &&
           n <= 100);
    assert(s < limit);
    return (int) s;
}

int main(int argc, char **argv)
{
    const char *name = __func__;
    (void) argv;
    /* __func__ is an array of its own, no string literal that may share storage with another. */
    printf("%s %s %d %d %d\n", name, __FUNCTION__, (int) sizeof __func__, "main" == __func__,
           checked_sum(10, 1000));
    fflush(stdout);
    return checked_sum(20, argc > 1 ? 1000 : 100);
}
C
for flags in "-O0" "-O2" "-O2 -std=c99" "-O2 -kconc"; do
  cc -w -fwrapv ${flags/-kconc/} asserts.c -o reference 2> /dev/null
  expected=$(./reference 2> reference.err; echo "status $?")
  if "$bin/lorc" -optimize $flags asserts.c -o asserts > asserts.log 2>&1; then
    grep -q '^0 errors in file asserts.c' asserts.log || fail "asserts $flags: not through the kernel: $(cat asserts.log)"
    got=$(./asserts 2> asserts.err; echo "status $?")
    [ "$got" = "$expected" ] || fail "asserts $flags: output $got, expected $expected"
    [ "$(sed 's/^[^:]*: //' asserts.err)" = "$(sed 's/^[^:]*: //' reference.err)" ] ||
      fail "asserts $flags: message $(cat asserts.err), expected $(cat reference.err)"
    [ "$(./asserts x)" = "main main 5 0 45" ] || fail "asserts $flags: output $(./asserts x)"
  else
    fail "asserts $flags: lorc failed: $(cat asserts.log)"
  fi
done

# A C99 inline routine in a header that two units include, its external definition in one of them
# (an extern declaration): each unit's copy is its own, and the program links.
printf 'inline int twice(int x) { return 2 * x; }\n' > twice.h
printf '#include <stdio.h>\n#include "twice.h"\nint other(int);\nint main(void) { printf("%%d %%d\\n", twice(4), other(5)); return 0; }\n' > inl1.c
printf '#include "twice.h"\nextern inline int twice(int x);\nint other(int x) { return twice(x) + 1; }\n' > inl2.c
for o in -O0 -O2; do
  if "$bin/lorc" -optimize $o inl1.c inl2.c -o inl > inl.log 2>&1; then
    [ "$(./inl)" = "8 11" ] || fail "inline $o: output $(./inl)"
  else
    fail "inline $o: lorc failed: $(grep -v '^ *$' inl.log | tail -3)"
  fi
done

# A source in another input charset: the preprocessing for the kernel gives UTF-8, which the
# compile of the kernel's output under the same option converted again (the bytes of "cafe" with
# its accent came out c3 83 c2 a9); around the kernel when the text holds such a byte, through it
# when all of it is ASCII.
printf '#include <stdio.h>\nint main(void)\n{\n    const char *s = "caf\351";\n    int i;\n    for (i = 0; s[i]; i++) printf("%%02x", (unsigned char) s[i]);\n    printf("\\n");\n    return 0;\n}\n' > latin1.c
reference latin1.c -finput-charset=ISO-8859-1
if "$bin/lorc" -optimize -finput-charset=ISO-8859-1 latin1.c -o latin1 > latin1.log 2>&1; then
  grep -qxF "Warning: the option -finput-charset=ISO-8859-1 for latin1.c is not taken by the kernel; compiled without optimization" latin1.log ||
    fail "latin1: no warning: $(cat latin1.log)"
  [ "$(./latin1)" = "$expected" ] || fail "latin1: output $(./latin1), expected $expected"
else
  fail "latin1: lorc failed: $(cat latin1.log)"
fi
sed 's/\o351//' latin1.c > ascii.c
reference ascii.c -finput-charset=ISO-8859-1
"$bin/lorc" -optimize -finput-charset=ISO-8859-1 ascii.c -o ascii > ascii.log 2>&1 || fail "ascii: lorc failed"
if grep -q "not taken" ascii.log; then fail "ascii: an ASCII text goes around the kernel"; fi
[ "$(./ascii)" = "$expected" ] || fail "ascii: output $(./ascii), expected $expected"

# -funsigned-char: the kernel folds plain chars as unsigned too (it folded (char) 200 to -56 and
# c < 0 to 1, and lorc did not tell it); -fsigned-char after it holds.
cat > uchar.c <<'C'
#include <stdio.h>
int main(void)
{
    char c = (char) 200;
    int n = 0, i;
    char buf[4] = { (char) 250, 5, (char) 130, 0 };
    for (i = 0; i < 3; i++) if (buf[i] < 0) n++;
    printf("%d %d %d\n", c < 0, n, (int) c);
    return 0;
}
C
for flags in "-funsigned-char" "-funsigned-char -fsigned-char" "-fno-signed-char"; do
  # shellcheck disable=SC2086
  reference uchar.c $flags
  # shellcheck disable=SC2086
  if "$bin/lorc" -optimize -kconc $flags uchar.c -o uchar > uchar.log 2>&1; then
    [ "$(./uchar)" = "$expected" ] || fail "uchar $flags: output $(./uchar), expected $expected"
  else
    fail "uchar $flags: lorc failed: $(cat uchar.log)"
  fi
done

# A parameter's bound with a side effect (gcc's 970217-1): the call evaluates it, so the bound
# does not become a comment, and the unit goes around the kernel (it returned 10 for 11).
cat > vlabound.c <<'C'
#include <stdio.h>
static int sub(int i, int array[i++]) { return i + array[0]; }
int main(void)
{
    int a[12] = {0};
    printf("%d\n", sub(10, a));
    return 0;
}
C
reference vlabound.c
if "$bin/lorc" -optimize vlabound.c -o vlabound > vlabound.log 2>&1; then
  grep -q "^Warning: vlabound.c is not taken by the kernel" vlabound.log || fail "vlabound: no warning: $(cat vlabound.log)"
  [ "$(./vlabound)" = "$expected" ] || fail "vlabound: output $(./vlabound), expected $expected"
else
  fail "vlabound: lorc failed: $(cat vlabound.log)"
fi

finish "host dialects: all cases passed"
