#!/usr/bin/env bash
# Inputs that drive a walk as deep as the input is long, or a type that never ends: one statement of
# 110,000 terms, long sums, differences and && chains in a loop and long lists must build and run
# as the cc build does; a structure or union that contains itself
# (directly or as an array) is the error of a member of incomplete type, reported with a nonzero
# status and no hang.
# Usage: runaway_inputs.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

{
  echo '#include <stdio.h>'
  printf 'int main(void) { int x, y = 2; x = 1'
  for _ in $(seq 11000); do printf '+1+y+1+1+1+1+1+1+1+1'; done
  echo '; printf("%d\n", x); return 0; }'
} > terms.c
reference terms.c
build_and_compare lterms terms.c || true

# Sums in a loop: 100,000 terms (x + k), a tree 100,000 levels deep that forward substitution,
# the dependence atoms and the later phases walk (they overflowed the stack), and 10,000 terms
# a[i] - (a[i] + k) in one statement, whose arcs once walked the whole statement each. Then
# shapes whose walks once asked again at every level: the same difference with 3,000 distinct
# constants (the array's pointees were every symbol, taken at every read),
# 5,000 terms (z + k) with z a local of the loop body (the induction step test) and an IF over a
# chain of 3,000 a[i] != k joined by && (the DO-loop validation climbed to the root from every
# read).
# The kernel must end with status 0 and its program agree with the cc build.
loop_sum() {
  awk -v n="$1" -v form="$2" 'BEGIN {
    printf "int printf(const char *, ...);\nint a[100];\nint main(void) {\n  int i, x = 3, c = 0; long s = 0;\n"
    printf "  for (i = 0; i < 100; i++) a[i] = i;\n"
    if (form == "if_and") {
      printf "  for (i = 0; i < 100; i++)\n    if (a[i] != 1"
      for (k = 2; k <= n; k++) printf " && a[i] != %d", (k * 7) % 150 + 50
      printf ") c++;\n  printf(\"%%d\\n\", c);\n  return 0;\n}\n"
      exit
    }
    if (form == "local") printf "  for (i = 0; i < 100; i++) {\n    int z = i + x;\n    s += "
    else printf "  for (i = 0; i < 100; i++) s += "
    for (k = 1; k <= n; k++) {
      if (form == "scalar") printf "%s(x+%d)", (k > 1 ? " + " : ""), k
      else if (form == "local") printf "%s(z+%d)", (k > 1 ? " + " : ""), k
      else printf "%s(a[i]+%d)", (k > 1 ? " - " : ""), (form == "array" ? k % 100 : k)
    }
    printf ";\n%s  printf(\"%%ld\\n\", s);\n  return 0;\n}\n", (form == "local" ? "  }\n" : "")
  }'
}
for form in scalar:100000 array:10000 constants:3000 local:5000 if_and:3000; do
  name=loop_${form%%:*}
  loop_sum "${form##*:}" "${form%%:*}" > "$name.c"
  reference "$name.c"
  status=0
  "$bin/lorckern" -heaplimit=400 -nolist -cmp="$name.out.c" "$name.c" > "$name.klog" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    fail "$name: the kernel ended with status $status"
    tail -n 5 "$name.klog" >&2
    continue
  fi
  cc -w -fwrapv "$name.out.c" -o "$name"
  got=$(./"$name")
  [ "$got" = "$expected" ] || fail "$name: output $got, expected $expected"
done

# One function of 5,000 statements x = g(x) + k at -heaplimit=11, about its share of the default
# heap (the 50,000 of the benchmark fit the default): the tokens of each statement, its call and argument tokens with them,
# go back to the parser once the statement's IR is built, so the function's tokens are never all
# held at once.
awk 'BEGIN {
  printf "int printf(const char *, ...);\nint g(int x) { return x ^ 5; }\nint f(int x) {\n"
  for (i = 0; i < 5000; i++) printf "  x = g(x) + %d;\n", i % 9
  printf "  return x;\n}\nint main(void) { printf(\"%%d\\n\", f(0)); return 0; }\n"
}' > calls.c
reference calls.c
status=0
"$bin/lorckern" -heaplimit=11 -nolist -cmp=calls.out.c calls.c > calls.klog 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  fail "5,000 call statements at -heaplimit=11: the kernel ended with status $status"
  tail -n 5 calls.klog >&2
else
  cc -w -fwrapv calls.out.c -o calls
  got=$(./calls)
  [ "$got" = "$expected" ] || fail "5,000 call statements: output $got, expected $expected"
fi

# Long lists: a comma list of 200,000 operands, one of 20,000 increments and 20,000 statements
# build in seconds (each append to a list once walked the whole list).
{
  echo '#include <stdio.h>'
  printf 'static int reads(int y) { return ('
  for _ in $(seq 20000); do printf 'y,y,y,y,y,y,y,y,y,y,'; done
  printf 'y); }\nstatic int increments(int z) { return ('
  for _ in $(seq 2000); do printf 'z++,z++,z++,z++,z++,z++,z++,z++,z++,z++,'; done
  printf 'z); }\nint main(void) { int x = 0;\n'
  for _ in $(seq 2000); do printf 'x++;\nx++;\nx++;\nx++;\nx++;\nx++;\nx++;\nx++;\nx++;\nx++;\n'; done
  echo 'printf("%d %d %d\n", x, reads(3), increments(1)); return 0; }'
} > lists.c
reference lists.c
start=$SECONDS
build_and_compare llists lists.c || true
[ $((SECONDS - start)) -le 60 ] || fail "long lists: $((SECONDS - start)) s"

cat > itself.c <<'SRC'
struct B { int z; struct B b; };
struct C { int z; struct C c[2]; };
union U { int z; union U u; };
int main(void) { struct B v = {1}; struct C w = {2}; union U x = {3}; return v.z + w.z + x.z; }
SRC
status=0
timeout 60 "$bin/lorc" -optimize -Feitself itself.c > itself.log 2>&1 || status=$?
if [ "$status" -eq 0 ] || [ "$status" -eq 124 ] || [ "$status" -gt 128 ]; then
  fail "a structure that contains itself: status $status"
  cat itself.log >&2
fi
for member in b c u; do
  grep -q "Unknown size: $member\." itself.log || fail "no message for the member $member"
done

finish "runaway inputs: the long statement agrees, the structure that contains itself is an error"
