#!/usr/bin/env bash
# The differential runner and its reducer against a lorc stand-in with planted faults, so that a
# runner that stops seeing failures fails here: under -kfuse the program is built with FUSE_BUG=1
# (a wrong result where the program reads it), under -kunroll=8 with HANG_BUG=1 (a hang), under
# -kaddressresolution=0 the build prints an internal error and fails, every -kconc build's printed
# C reads an unset `_L` temporary, and an inlining build reports undefined behaviour as a sanitized
# kernel does (and goes on). Three programs: one that reads neither macro, one that
# reads both (its first line says `overlap`, so ar4 skips it), one that cc does not build. The
# table, the exit status and the failure files must be exactly what those faults give, and the
# reducer must cut the wrong result's program down while keeping the fault.
# Usage: runner_selftest.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

mkdir -p "$work/bin" "$work/programs"
cat > "$work/bin/lorc" <<'EOF'
#!/usr/bin/env bash
out=a.out src= nocompile=0 options=() flags=()
for a in "$@"; do
  case $a in
    -Fe*) out=${a#-Fe} ;;
    -nocompile) nocompile=1 ;;
    -optimize | -nocleanup | -lor=*) ;;
    -k*) options+=("$a") ;;
    -D* | -I*) flags+=("$a") ;;
    *.c) src=$a ;;
  esac
done
if [ $nocompile = 1 ]; then cp "$src" "LPREO_$src"; exit 0; fi
cp "$src" "LOPT_$src"
: > "${src%.c}.out"
defines=()
for o in "${options[@]}"; do
  case $o in
    -kfuse) defines+=(-DFUSE_BUG=1) ;;
    -kunroll=8) defines+=(-DHANG_BUG=1) ;;
    -kaddressresolution=0) echo " ### Internal Error : planted"; exit 1 ;;
    -kconc) echo 'int lorc_planted(void) { int _Lplanted; return _Lplanted; }' >> "LOPT_$src" ;;
    -kinline_from_files=*) echo "planted.cpp:1:1: runtime error: signed integer overflow" >&2 ;;
  esac
done
exec cc -w "${defines[@]}" "${flags[@]}" "LOPT_$src" -o "$out" -lm
EOF
printf '#!/bin/sh\nexit 0\n' > "$work/bin/lorckern"
chmod +x "$work/bin/lorc" "$work/bin/lorckern"

cat > "$work/programs/plain.c" <<'EOF'
#include <stdio.h>
int main(void) { int i, s = 0; for (i = 0; i < 10; i++) s += i; printf("%d\n", s); return 0; }
EOF
{
  echo '/* planted faults; the pointers overlap */'
  echo '#include <stdio.h>'
  echo '#ifndef FUSE_BUG'
  echo '#define FUSE_BUG 0'
  echo '#endif'
  echo 'int a[40];'
  for i in $(seq 1 12); do echo "static int f$i(int x) { return x * $i + a[$i]; }"; done
  echo 'int main(void)'
  echo '{'
  echo '  int i, s = 0;'
  echo '#ifdef HANG_BUG'
  echo '  for (;;) s++;'
  echo '#endif'
  for i in $(seq 1 12); do echo "  for (i = 0; i < 40; i++) a[i] += f$i(i);"; done
  echo '  printf("%d\n", 41 + FUSE_BUG);'
  echo '  for (i = 0; i < 40; i++) s += a[i];'
  echo '  printf("%d\n", s);'
  echo '  return 0;'
  echo '}'
} > "$work/programs/bug.c"
echo 'int main(void) { return undeclared; }' > "$work/programs/broken.c"

"$source_dir/scripts/differential.sh" --files "$work/programs" --bin "$work/bin" --jobs 4 --time-limit 2 \
  --work "$work/run" > "$work/out" 2>&1
status=$?
[ $status = 1 ] || fail "the runner's status is $status, 1 wanted"
# set: programs agree wrong kernel hangs uninit sanitizer skipped
while read -r row; do
  grep -qE "^$(echo "$row" | sed 's/ \+/ +/g')\$" "$work/out" || fail "no row '$row'"
done <<'EOF'
default 3 2 0 0 0 0 0 1
conc 3 2 0 0 0 2 0 1
fuse 3 1 1 0 0 2 0 1
unroll8 3 1 0 0 1 0 0 1
ar0 3 0 0 2 0 0 0 1
ar4 3 1 0 0 0 0 0 2
inline 3 0 0 2 0 0 2 1
EOF
grep -q "skipped programs: 1 (cc does not build it)" "$work/out" || fail "broken.c not skipped"
# Each failing (program, set) kept: the program and its line.
for expected in "bug.fuse kind=wrong" "bug.unroll8 kind=hang" "plain.ar0 kind=internal-error" \
    "bug.ar0 kind=internal-error" "plain.conc kind=uninit" "bug.conc kind=uninit" "plain.inline kind=sanitizer"; do
  base=${expected%% *}
  [ -f "$work/run/failures/$base.c" ] || fail "no failures/$base.c"
  grep -q "${expected#* }" "$work/run/failures/$base.txt" 2> /dev/null || fail "failures/$base.txt is not ${expected#* }"
done
[ "$(find "$work/run/failures" -name '*.txt' | wc -l)" = 9 ] || fail "not 9 failure files: $(ls "$work/run/failures")"
grep -q $'\twant=status 0, line 1: 41\tgot=status 0, line 1: 42\t' "$work/run/failures/bug.fuse.txt" ||
  fail "bug.fuse.txt: $(cat "$work/run/failures/bug.fuse.txt")"

# The reducer keeps the wrong result under fuse and drops what it does not need.
"$source_dir/scripts/differential.sh" --reduce "$work/run/failures/bug.fuse.txt" --bin "$work/bin" --jobs 4 \
  > "$work/reduce.out" 2>&1 || fail "the reducer failed: $(tail -3 "$work/reduce.out")"
reduced=$work/run/failures/bug.fuse.reduced.c
if [ -f "$reduced" ]; then
  [ "$(wc -l < "$reduced")" -le 8 ] || fail "the reduced program has $(wc -l < "$reduced") lines:
$(cat "$reduced")"
  grep -q FUSE_BUG "$reduced" || fail "the reduced program lost the fault"
  head -n 1 "$reduced" | grep -q overlap || fail "the reduced program lost its first line"
else
  fail "no reduced program"
fi

# A file's own lorc options join every set; its failure line keeps them and the reducer replays them.
mkdir -p "$work/own"
{
  echo '#include <stdio.h>'
  echo '/* lorc flags: -kfuse */'
  echo '#ifndef FUSE_BUG'
  echo '#define FUSE_BUG 0'
  echo '#endif'
  echo 'int main(void) { int i, s = 0; for (i = 0; i < 4; i++) s += i; printf("%d\n", 41 + FUSE_BUG + s - s); return 0; }'
} > "$work/own/own.c"
"$source_dir/scripts/differential.sh" --files "$work/own" --sets default --bin "$work/bin" --jobs 2 \
  --work "$work/ownrun" > "$work/own.out" 2>&1
grep -qE "^default +1 +0 +1 " "$work/own.out" || fail "the file's own -kfuse did not reach its build: $(cat "$work/own.out")"
grep -q $'\tlorcflags=-kfuse\t' "$work/ownrun/failures/own.default.txt" 2> /dev/null ||
  fail "own.default.txt lacks lorcflags=-kfuse"
"$source_dir/scripts/differential.sh" --reduce "$work/ownrun/failures/own.default.txt" --bin "$work/bin" --jobs 2 \
  > "$work/ownreduce.out" 2>&1 || fail "the reducer failed to replay the file's options: $(tail -3 "$work/ownreduce.out")"

# An alias level of 2 or more takes pointer formals to be distinct: the overlap program is skipped.
"$source_dir/scripts/differential.sh" --files "$work/programs" --sets default --lorc-flags=-karl=2 --bin "$work/bin" \
  --jobs 2 --time-limit 2 --work "$work/arlrun" > "$work/arl.out" 2>&1
grep -qE "^default +3 +1 +0 +0 +0 +0 +0 +2\$" "$work/arl.out" || fail "-karl=2 ran the overlap program: $(cat "$work/arl.out")"

if [ "$failures" -ne 0 ]; then
  cat "$work/out" >&2
  exit 1
fi
echo "differential runner: the planted faults are found and reduced"
