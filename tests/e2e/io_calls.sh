#!/usr/bin/env bash
# Formatted I/O calls rewritten into putc, fputs and I/O runtime calls, tested by running programs:
# each program is built with cc and with `lorc -optimize -kstdio` (also naming sprintf), both are run
# on the same input and their output and exit status compared. The scanf program is fed fixed input,
# bad input included. The kernel's output must hold the runtime's two include lines once.
# Usage: io_calls.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > formats.c <<'C'
#include <stdio.h>
#include <limits.h>

static void ints(int i) {
  printf("d:%d|%05d|%5d|%1d|%012d\n", i, i, i, i, i);
  printf("i:%i x:%x X:%X o:%o u:%u\n", i, i, i, i, i);
  printf("%08x|%8X|%03o|%10u|%0u\n", i, i, i, i, i);
}

static void text(const char *s, int c) {
  printf("%s", s);
  printf("%c%c\n", c, c + 1);
  printf("100%% done, %s!\n", s);
  printf("tab\there \"quoted\" \\ back 'single' \101\x42\n");
  printf("a much longer literal than any threshold would write with single calls\n");
  fprintf(stdout, "[%d]\n", c);
  fprintf(stderr, "to stderr %d\n", c);
  puts("puts");
  puts("hi");
  puts("");
  fputs("fputs\n", stdout);
  fputs("ab", stdout);
  putc('\n', stdout);
}

static void strings(int i, const char *s) {
  char buf[128];
  sprintf(buf, "x=%d,%s;%c", i, s, 'q');
  puts(buf);
  sprintf(buf, "%d", i);
  puts(buf);
  sprintf(buf, "literal only");
  puts(buf);
}

static void stays(int i, double d, long l) {
  printf("%-5d|%+d|% d|%.3d|%ld|%*d\n", i, i, i, i, l, 4, i);
  printf("%f %e %E %g %G %.2f\n", d, d, d, d, d, d);
  printf("%p %5p\n", (void *)0, (void *)0);
  printf("nul\0hidden\n");
  puts("nul\0hidden");
}

int main(void) {
  static const int values[] = {0, 1, -1, 42, -42, 123456, INT_MAX, INT_MIN, 7};
  int k;
  for (k = 0; k < (int)(sizeof values / sizeof values[0]); ++k) ints(values[k]);
  text("str", 'a');
  strings(-17, "abc");
  strings(INT_MIN, "");
  stays(-3, 3.25, 99L);
  return 3;
}
C

cat > reads.c <<'C'
#include <stdio.h>

int main(void) {
  int a = -1, b = -1, c = -1, i = -1;
  unsigned u = 1;
  short h = -1;
  long l = -1;
  float f = -1.0f;
  double d = -1.0, e = -1.0;
  char w[32] = "none", v[8] = "none";
  scanf("%d", &a);
  scanf(" %x", &b);
  scanf("%o", &c);
  scanf("%i", &i);
  scanf("%u", &u);
  scanf("%hd", &h);
  scanf("%ld", &l);
  scanf("%f", &f);
  scanf("%lf", &d);
  scanf("%le", &e);
  scanf("%s", w);
  scanf("%5s", v);
  printf("%d %d %d %d %u %d %ld %.3f %.3f %.3f %s %s\n", a, b, c, i, u, h, l, f, d, e, w, v);
  scanf("%d %d", &a, &b);
  printf("%d %d\n", a, b);
  return (a + b) & 63;
}
C

names=printf,fprintf,sprintf,putc,fputs,stdout,scanf,fscanf,stdin,sscanf,puts

# run_both NAME SOURCE INPUT: the cc build and the lorc build run on INPUT; stdout and status agree.
run_both() {
  local name=$1 source=$2 input=$3
  local want got want_status=0 got_status=0
  want=$(printf '%s' "$input" | ./"ref_$name" 2>/dev/null) || want_status=$?
  got=$(printf '%s' "$input" | ./"$name" 2>/dev/null) || got_status=$?
  [ "$got" = "$want" ] || fail "$name on input '$input': output differs:
$got
expected:
$want"
  [ "$got_status" = "$want_status" ] || fail "$name on input '$input': status $got_status, expected $want_status"
}

# build NAME SOURCE: both builds; the kernel's output must include the runtime's headers once.
build() {
  local name=$1 source=$2
  cc -w -fwrapv "$source" -o "ref_$name"
  if ! "$bin/lorc" -optimize -nocleanup -kstdio="$names" -Fe"$name" "$source" > "$name.log" 2>&1; then
    fail "$name: lorc failed"
    cat "$name.log" >&2
    return 1
  fi
  local lopt="LOPT_$source"
  for line in '#include <lor/lorio.h>' '#include <lor/lorio.internal.h>'; do
    [ "$(grep -cxF "$line" "$lopt")" = 1 ] || fail "$name: '$line' not once in $lopt"
  done
  grep -q '__LIO' "$lopt" || fail "$name: no runtime call in $lopt"
}

build formats formats.c && run_both formats formats.c ""
build reads reads.c && {
  run_both reads reads.c "12 ff 17 0x1A 4000000000 -5 -9876543210 1.5 2.25 3e2 word abcdefgh 8 9"
  run_both reads reads.c "-7 1f 777 077 5 32767 123 0.125 -2.5 1e-3 w v 1 x"
  run_both reads reads.c "x"
  run_both reads reads.c "12 zz 5"
  run_both reads reads.c "1 2 3 4 5 6 7 8.5 9.5 nan"
  run_both reads reads.c ""
}

finish "io_calls: rewritten formatted I/O agrees with the originals"
