#!/usr/bin/env bash
# Two builds of the kernel on the same files, outside CI: for a change that must not change what the
# kernel does (a faster or smaller way to the same result). Each file is run through both builds'
# bench/fact_dump (the kernel, writing out the assertions each derivation leaves) and the two are
# compared on the printed C, the listing (its date and time lines left out), errors.txt, the exit
# status and the assertions. Prints each file that differs and a last line with the counts; the
# status is 1 when any differs.
#
# The files, preprocessed in C89 without the GNU extensions (headers the kernel reads without
# lorc's pre-optimization) and kept in the corpus directory for later runs: the GCC C torture execute tests that `cc -std=c89 -pedantic-errors -Wno-long-long`
# takes, csmith programs of seeds 1-IDENTITY_SEEDS (60), generated files of small functions (8 and
# 32 initialised locals, a loop and a call each), loop programs of the generator's seeds
# 1-IDENTITY_LOOP_SEEDS (100) and the C files of tests/e2e and tests/fuzz/found. A missing source is
# left out with a note.
#
# Usage: bench/identity_check.sh OLD_BIN_DIR NEW_BIN_DIR [jobs]
# Environment: IDENTITY_CORPUS the corpus directory (/tmp/lor_identity_corpus); IDENTITY_FLAGS more
# kernel options for every run, as the kernel spells them (say -conc: -kconc is lorc's); IDENTITY_ONLY a grep pattern the file names must match;
# IDENTITY_KEEP a directory that keeps the outputs of the files that differ.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
old="$(realpath "${1:?old bin dir}")"
new="$(realpath "${2:?new bin dir}")"
jobs="${3:-$(nproc)}"
for b in "$old" "$new"; do
  [ -x "$b/fact_dump" ] || { echo "identity_check: no fact_dump in $b" >&2; exit 2; }
done
export LC_ALL=C
corpus="${IDENTITY_CORPUS:-/tmp/lor_identity_corpus}"
mkdir -p "$corpus"

preprocess() { cc -E -P -std=gnu89 -U__GNUC__ "${@:3}" "$1" -o "$2"; }

if [ ! -f "$corpus/.ready" ]; then
  tarball=/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz
  if [ -f "$tarball" ]; then
    t="$(mktemp -d)"
    tar -xJf "$tarball" -C "$t" --wildcards --no-wildcards-match-slash --strip-components=5 \
      'gcc-12.2.0/gcc/testsuite/gcc.c-torture/execute/*.c'
    for f in "$t"/*.c; do
      cc -std=c89 -pedantic-errors -Wno-long-long -fsyntax-only "$f" 2> /dev/null || continue
      preprocess "$f" "$corpus/torture_$(basename "$f")" 2> /dev/null || rm -f "$corpus/torture_$(basename "$f")"
    done
    rm -rf "$t"
  else
    echo "identity_check: gcc-12-source is not installed: no torture files" >&2
  fi
  if command -v csmith > /dev/null && [ -f /usr/include/csmith/csmith.h ]; then
    for ((seed = 1; seed <= ${IDENTITY_SEEDS:-60}; seed++)); do
      csmith --seed "$seed" -o "$corpus/cs.c" > /dev/null 2>&1 || continue
      preprocess "$corpus/cs.c" "$corpus/csmith_$seed.c" -DUNSAFE_FLOAT -I/usr/include/csmith 2> /dev/null ||
        rm -f "$corpus/csmith_$seed.c"
    done
    rm -f "$corpus/cs.c"
  else
    echo "identity_check: no csmith: no csmith files" >&2
  fi
  for l in 8 32; do
    awk -v n=200 -v l="$l" 'BEGIN {
      printf "extern int g(int);\n"
      for (i = 0; i < n; i++) {
        printf "int f%d(int a) {", i
        for (j = 0; j < l; j++) printf " int v%d = a + %d;", j, j
        printf " int s = 0; int k; for (k = 0; k < a; k++) s = s + k"
        for (j = 0; j < l; j++) printf " + v%d", j
        printf "; return g(s); }\n"
      }
    }' > "$corpus/gen_$l.c"
  done
  for ((seed = 1; seed <= ${IDENTITY_LOOP_SEEDS:-100}; seed++)); do
    python3 "$here/../tests/fuzz/gen_loops.py" "$seed" > "$corpus/loops.c" 2> /dev/null &&
      preprocess "$corpus/loops.c" "$corpus/loops_$seed.c" 2> /dev/null || rm -f "$corpus/loops_$seed.c"
  done
  rm -f "$corpus/loops.c"
  for f in $(find "$here/../tests/fuzz/found" -name '*.c' | sort); do
    preprocess "$f" "$corpus/found_$(basename "$f")" 2> /dev/null || rm -f "$corpus/found_$(basename "$f")"
  done
  for f in $(find "$here/../tests/e2e" -name '*.c' | sort); do
    name="e2e_$(echo "${f#"$here/../tests/e2e/"}" | tr '/' '_')"
    preprocess "$f" "$corpus/$name" -I"$(dirname "$f")" 2> /dev/null || rm -f "$corpus/$name"
  done
  touch "$corpus/.ready"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# run_one FILE: runs both builds on the file; prints "same NAME" or "differs NAME: what".
run_one() {
  local f="$1" name side what=""
  name="$(basename "$f")"
  for side in old new; do
    local bin dir="$work/$name.$side"
    [ $side = old ] && bin="$old" || bin="$new"
    mkdir -p "$dir"
    cp "$f" "$dir/in.c"
    # shellcheck disable=SC2086
    (cd "$dir" && LOR_CHECK_IR=0 LOR_FACT_FILE=facts timeout 300 "$bin/fact_dump" ${IDENTITY_FLAGS:-} -cmp=out.c \
      in.c > stdout 2> stderr; echo $? > status)
    # The banners and page heads carry the date and time of the run.
    for part in in.out errors.txt stdout; do
      [ -f "$dir/$part" ] && sed -E 's/[0-9]{2}-[A-Z][a-z]{2}-[0-9]{4} +[0-9:]+//g; s/[0-9]{2}:[0-9]{2}(:[0-9]{2})?//g' \
        "$dir/$part" > "$dir/$part.n"
    done
  done
  local a="$work/$name.old" b="$work/$name.new" part
  for part in status out.c in.out.n errors.txt.n facts stdout.n; do
    if [ -f "$a/$part" ] || [ -f "$b/$part" ]; then
      cmp -s "$a/$part" "$b/$part" || what="$what $part"
    fi
  done
  if [ -z "$what" ]; then
    echo "same $name"
  else
    echo "differs $name:$what"
    if [ -n "${IDENTITY_KEEP:-}" ]; then
      mkdir -p "$IDENTITY_KEEP"
      cp -r "$a" "$b" "$IDENTITY_KEEP/"
    fi
  fi
  rm -rf "$a" "$b"
}
export -f run_one
export old new work

ls "$corpus"/*.c | grep -E "${IDENTITY_ONLY:-.}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {} > "$work/results"
grep '^differs' "$work/results" | sort
same=$(grep -c '^same' "$work/results")
differ=$(grep -c '^differs' "$work/results")
echo "identity_check: $same files the same, $differ differ"
[ "$differ" = 0 ]
