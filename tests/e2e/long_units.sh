#!/usr/bin/env bash
# Files whose cost once grew with the square of something that is long in them, each at a heap
# limit or in a time its linear cost keeps far from, built by the kernel, run and compared with the
# cc build:
# - many small functions of one statement a line (the listing's tables by line took the file's
#   line count for every unit, which fragmented the heap);
# - one function of IF pairs with a loop after them (dominator sets and reaching-definition tables
#   of blocks by statements: the tables that do not fit are done without);
# - a local array's long initializer in a loop nest (every pair of element stores dependence
#   tested, every pair compared by code floating) and a structure array's long initializer, read
#   after it and never read (the dead-store check walked from each store over the later ones).
# Usage: long_units.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

# kernel_case NAME SECONDS KERNEL-OPTIONS...: NAME.c through the kernel within SECONDS of processor
# time (a fifth of what the quadratic forms took; the sanitizer build of CI takes about 4 s for the
# long initializers on two busy cores, the plain build 0.6 s), its program
# compared with the cc build. The IR is not checked after every step here: that check's cost grows
# with the unit's size at every step.
kernel_case() {
  local name=$1 limit=$2 status=0
  shift 2
  reference "$name.c"
  TIMEFORMAT='%U %S'
  { time LOR_CHECK_IR=0 "$bin/lorckern" "$@" -nolist -cmp="$name.out.c" "$name.c" > "$name.klog" 2>&1 || status=$?; } \
    2> "$name.time"
  if [ "$status" -ne 0 ]; then
    fail "$name: the kernel ended with status $status"
    tail -n 8 "$name.klog" >&2
    return
  fi
  local seconds
  seconds=$(awk '{ print $1 + $2 }' "$name.time")
  awk -v s="$seconds" -v l="$limit" 'BEGIN { exit !(s <= l) }' || fail "$name: the kernel took $seconds s"
  cc -w -fwrapv "$name.out.c" -o "$name"
  local got
  got=$(./"$name")
  [ "$got" = "$expected" ] || fail "$name: output $got, expected $expected"
}

awk 'BEGIN {
  printf "int printf(const char *, ...);\nint h(int x) { return x ^ 3; }\n"
  for (i = 0; i < 1500; i++) {
    printf "int f%d(int a)\n{\n  int s = 0;\n  int k;\n", i
    for (j = 0; j < 32; j++) printf "  int v%d = a + %d;\n", j, 1000 + j
    printf "  for (k = 0; k < a; k++)\n    s = s + k * v0;\n  return s + h(a);\n}\n"
  }
  printf "int main(void)\n{\n  long t = 0;\n"
  for (i = 0; i < 1500; i += 7) printf "  t += f%d(%d);\n", i, i % 5
  printf "  printf(\"%%ld\\n\", t);\n  return 0;\n}\n"
}' > lines.c
kernel_case lines 30 -heaplimit=5

awk 'BEGIN {
  printf "int printf(const char *, ...);\nint f(int c)\n{\n  int x = 0, y = 0, i;\n"
  for (k = 0; k < 3000; k++) printf "  x = c + %d; if (x > 3*%d) y++;\n", k, k
  printf "  for (i = 0; i < c; i++) y = y + i;\n  return x + y;\n}\n"
  printf "int main(void) { printf(\"%%d %%d\\n\", f(5000), f(7)); return 0; }\n"
}' > pairs.c
kernel_case pairs 30 -heaplimit=20

awk 'BEGIN {
  printf "int printf(const char *, ...);\nint main(void)\n{\n  long s = 0;\n  int i, j, k;\n"
  printf "  for (i = 0; i < 3; i++)\n  for (j = 0; j < 3; j++)\n  for (k = 0; k < 3; k++)\n  {\n    int t[8000] = {"
  for (m = 0; m < 8000; m++) printf "%s%d", (m ? "," : ""), (m * 7) % 101
  printf "};\n    int m;\n    t[i + j * k] += k;\n    for (m = 0; m < 8000; m += 3) s += t[m];\n  }\n"
  printf "  printf(\"%%ld\\n\", s);\n  return 0;\n}\n"
}' > array.c
kernel_case array 8

for kind in read unused; do
  awk -v kind="$kind" 'BEGIN {
    printf "int printf(const char *, ...);\nstruct S { int a; short b; long c; int d; };\n"
    printf "int main(void)\n{\n  long s = 0;\n  int m;\n  struct S t[4000] = {"
    for (m = 0; m < 16000; m++) printf "%s%d", (m ? "," : ""), (m * 7) % 101
    printf "};\n"
    if (kind == "read") printf "  for (m = 0; m < 4000; m++) s += t[m].a + t[m].b + t[m].c + t[m].d;\n"
    else printf "  s = t[0].a > 0;\n  t[1].b = 5;\n"
    printf "  printf(\"%%ld\\n\", s);\n  return 0;\n}\n"
  }' > "struct_$kind.c"
  kernel_case "struct_$kind" 8
done

finish "long units: built within their heap limits and times, and agree with cc"
