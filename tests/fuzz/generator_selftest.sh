#!/usr/bin/env bash
# The loop generator (tests/fuzz/gen_loops.py) over a few seeds: the same text for a seed however
# Python's string hashing is seeded (nothing may hang on set or hash order), a program that gcc
# accepts as strict C89 with every warning an error, that runs clean under the undefined-behaviour
# and address sanitizers, and that prints the same at -O0 under the sanitizers as at -O2 (a read
# of an uninitialised variable or an out-of-range subscript usually shows there). The seeds include
# overlap programs, whose first line must say so, routines with loop indices of each narrower type,
# a routine over narrow elements, one of other loop forms and one of other loop bodies, and between
# them a routine of every family the generator has, so that each family runs under the sanitizers.
# Usage: generator_selftest.sh SOURCE_DIR
set -uo pipefail
generator=$1/tests/fuzz/gen_loops.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# check SEED: the checks of one seed; its failures go to fail.SEED, one a line.
check() {
  local seed=$1
  fail() { echo "seed $seed: $*" >> "fail.$seed"; }
  PYTHONHASHSEED=1 python3 "$generator" "$seed" > "a$seed.c" || { fail "the generator failed"; return; }
  PYTHONHASHSEED=2 python3 "$generator" "$seed" > "b$seed.c"
  cmp -s "a$seed.c" "b$seed.c" || fail "two runs give different programs"
  head -1 "a$seed.c" | grep -q "seed $seed\b" || fail "the first line does not name the seed"
  if ! gcc -std=c89 -pedantic-errors -Wno-long-long -Wall -Werror -Wno-unknown-pragmas -fsanitize=undefined,address \
      -fno-sanitize-recover=all "a$seed.c" -o "san$seed" -lm 2> "cc$seed.txt"; then
    fail "gcc refuses the program: $(head -3 "cc$seed.txt")"
    return
  fi
  gcc -O2 -w "a$seed.c" -o "opt$seed" -lm || { fail "gcc -O2 refuses the program"; return; }
  if ! ./"san$seed" > "san$seed.out" 2> "san$seed.err"; then
    fail "the sanitized run fails: $(head -3 "san$seed.err")"
    return
  fi
  [ -s "san$seed.err" ] && fail "the sanitized run reports: $(head -3 "san$seed.err")"
  ./"opt$seed" > "opt$seed.out" || fail "the -O2 run fails"
  cmp -s "san$seed.out" "opt$seed.out" || fail "-O0 and -O2 print differently"
  [ "$(wc -l < "san$seed.out")" -gt 10 ] || fail "too little output"
}
# The fixed seeds, and for each family none of them makes a routine of the first seed from 1 that
# adds one (the generator's families change with it, so these are found here, not listed).
seeds="1 2 3 5 8 13 89 376 4000000000"
more=$(cd "$(dirname "$generator")" && python3 -B -c '
import sys, gen_loops
def families(seed):
    g = gen_loops.Generator(seed)
    g.program()
    return set(g.families)
missing = set(n for _, n in gen_loops.Generator.FAMILIES) | {"fam_narrow", "fam_forms", "fam_bodies", "fam_solver",
                                                              "fam_rows"}
for seed in sys.argv[1:]:
    missing -= families(int(seed))
for seed in range(1, 2000):
    if not missing:
        break
    if families(seed) & missing:
        missing -= families(seed)
        print(seed)
for name in sorted(missing):
    print("missing:" + name)' $seeds) || fail "the generator's families could not be listed"
for name in $(printf '%s\n' $more | sed -n 's/^missing://p'); do
  fail "no seed up to 2000 makes a routine of $name"
done
seeds="$seeds $(printf '%s\n' $more | grep -v '^missing:' | tr '\n' ' ')"
for seed in $seeds; do
  check "$seed" &
done
wait
overlaps=0
for seed in $seeds; do
  if [ -f "fail.$seed" ]; then
    while read -r line; do fail "$line"; done < "fail.$seed"
  fi
  head -1 "a$seed.c" | grep -qw overlap && overlaps=$((overlaps + 1))
done
[ "$overlaps" -gt 0 ] || fail "no seed made an overlap program"
for type in "short" "unsigned short" "signed char" "unsigned char"; do
  grep -qE "^    $type [a-z];" a*.c || fail "no seed made loop indices of type $type"
done
grep -q "^static unsigned long nw" a*.c || fail "no seed made a routine over narrow elements"
grep -q "^static unsigned long lf" a*.c || fail "no seed made a routine of other loop forms"
python3 "$generator" > /dev/null 2>&1 && fail "no seed: the generator should refuse"
if [ "$failures" -gt 0 ]; then
  echo "generator self-test: $failures failures" >&2
  exit 1
fi
echo "generator self-test: every seed's program is stable, strict C89, and clean under the sanitizers"
