#!/usr/bin/env bash
# The wider run outside CI: every GCC C torture execute test that the kernel accepts and the csmith
# programs of seeds 1-200, each built with cc and with `lorc -optimize`, both run under a time
# limit and compared on standard output and exit status, as the corpus's differential tests do
# (tests/corpus/corpus_test.cpp; the same selection and flags, over all the files rather than a
# subset). Then the census of the scalar clean-up phases over the programs that agree and differ:
# per message number the programs that got it, its reports and the distinct loops it was reported
# in, and the loops code floating changed. The kernel is the census program bench/phase_census
# (lorc -lor=), which runs the real kernel and counts what the message delivery sees: these
# messages are of classes 7 and 16, and most of them stand on statements that are then deleted, so
# no listing section shows them (the loop table shows 160849 and 160885-160887, which are counted
# from it too, as a cross-check).
#
# The torture files the kernel accepts: those `cc -std=c89 -pedantic-errors -Wno-long-long`
# accepts, less tests/corpus/refused.txt; tests/corpus/not_handled.txt's programs are skipped. A
# program whose cc build fails or does not end within the limit is left out.
#
# With WIDER_INLINE=1 each program inlines its own routines: it is built with `lorc -optimize
# -kinline_from_files=` its own preprocessed copy (the LPREO_ file lorc makes of it, whose line
# markers name the program, so its static routines are its own), and the census is that of the
# inlining messages (class 28): the calls expanded (280335) and the refusals by message.
#
# Usage: bench/wider_run.sh [bin-dir] [jobs]   (defaults: build/default/bin, 4)
# Environment: WIDER_TIME_LIMIT seconds per program run (10); WIDER_KERNEL_LIMIT seconds per lorc
# build (300); WIDER_SEEDS the csmith seeds ("1 200"); WIDER_DEADLINE a time (`date -d` form) after
# which no further program starts (none); WIDER_WORK the work directory, kept (a temporary one,
# removed); WIDER_LORC_FLAGS more lorc options; WIDER_ONLY=torture|csmith one part only.
# Needs gcc-12-source and csmith with libcsmith-dev; a missing part is left out with a note.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="$(realpath "${1:-$here/../build/default/bin}")"
jobs="${2:-4}"
src="$(cd "$here/.." && pwd)"
for tool in lorc lorckern phase_census; do
  [ -x "$bin/$tool" ] || { echo "wider_run: no $tool in $bin" >&2; exit 2; }
done
export LC_ALL=C PATH="$bin:$PATH"
time_limit="${WIDER_TIME_LIMIT:-10}"
WIDER_INLINE="${WIDER_INLINE:-}"
kernel_limit="${WIDER_KERNEL_LIMIT:-300}"
read -r seed_first seed_last <<< "${WIDER_SEEDS:-1 200}"
deadline=0
[ -n "${WIDER_DEADLINE:-}" ] && deadline=$(date -d "$WIDER_DEADLINE" +%s)
if [ -n "${WIDER_WORK:-}" ]; then
  work="$(mkdir -p "$WIDER_WORK" && cd "$WIDER_WORK" && pwd)"
else
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/results" "$work/runs"

# listed LIST: the names a committed list of tests/corpus names (the part before " : ").
listed() { sed -n 's/^\([^#][^ ]*\) : .*/\1/p; s/^\([^# ][^ ]*\)$/\1/p' "$src/tests/corpus/$1" | sort -u; }

# --- The programs: "DIR NAME FLAGS..." a line. ---
programs="$work/programs"
: > "$programs"
tarball=/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz
if [ "${WIDER_ONLY:-torture}" = torture ]; then
  if [ -f "$tarball" ]; then
    torture="$work/torture"
    if [ ! -f "$torture/.extracted" ]; then
      mkdir -p "$torture"
      tar -xJf "$tarball" -C "$torture" --wildcards --no-wildcards-match-slash --strip-components=5 \
        'gcc-12.2.0/gcc/testsuite/gcc.c-torture/execute/*.c' && touch "$torture/.extracted"
    fi
    refused=$(listed refused.txt)
    for f in "$torture"/*.c; do
      name=$(basename "$f")
      grep -qxF "$name" <<< "$refused" && continue
      cc -std=c89 -pedantic-errors -Wno-long-long -fsyntax-only "$f" 2> /dev/null || continue
      echo "$torture $name" >> "$programs"
    done
  else
    echo "wider_run: gcc-12-source is not installed: no torture files" >&2
  fi
fi
if [ "${WIDER_ONLY:-csmith}" = csmith ]; then
  if command -v csmith > /dev/null && [ -f /usr/include/csmith/csmith.h ]; then
    csmith_dir="$work/csmith"
    mkdir -p "$csmith_dir"
    for ((seed = seed_first; seed <= seed_last; seed++)); do
      [ -f "$csmith_dir/seed$seed.c" ] || csmith -s "$seed" -o "$csmith_dir/seed$seed.c" > /dev/null 2>&1 || continue
      echo "$csmith_dir seed$seed.c -DUNSAFE_FLOAT -I/usr/include/csmith" >> "$programs"
    done
  else
    echo "wider_run: csmith or libcsmith-dev is not installed: no csmith programs" >&2
  fi
fi
not_handled=$(listed not_handled.txt)

# run_one DIR NAME FLAGS...: one program both ways; writes results/NAME.res: the verdict line
# (agree, differ, lorc-failed, left-out, listed, not-run) and the census lines.
run_one() {
  local dir=$1 name=$2
  shift 2
  local res="$work/results/${name%.c}.res" run="$work/runs/${name%.c}"
  if [ "$deadline" -gt 0 ] && [ "$(date +%s)" -ge "$deadline" ]; then
    echo "not-run $name" > "$res"
    return
  fi
  if grep -qxF "$name" <<< "$not_handled"; then
    echo "listed $name" > "$res"
    return
  fi
  rm -rf "$run" && mkdir -p "$run" && cd "$run" || return
  cp "$dir/$name" .
  if ! cc -w -fwrapv "$@" "$name" -o reference -lm > /dev/null 2>&1; then
    echo "left-out $name cc" > "$res"
    return
  fi
  timeout -k 2 "$time_limit" ./reference > reference.out 2> /dev/null < /dev/null
  local expected=$?
  if [ "$expected" = 124 ] || [ "$expected" = 137 ]; then
    echo "left-out $name timeout" > "$res"
    return
  fi
  local own=()
  if [ -n "${WIDER_INLINE:-}" ]; then
    # The program's own preprocessed copy: lorc's, made with a kernel that does nothing.
    local copy="${name%.c}.pre.c"
    mkdir -p pre && cp "$name" pre/ &&
      (cd pre && lorc -optimize -nocompile -nocleanup -lor=/bin/true "$@" "$name" > /dev/null 2>&1) &&
      mv "pre/LPREO_$name" "$copy" 2> /dev/null
    rm -rf pre
    if [ ! -f "$copy" ]; then
      echo "left-out $name preprocessing" > "$res"
      return
    fi
    own=("-kinline_from_files=$copy")
  fi
  # shellcheck disable=SC2086
  if ! LOR_CENSUS_FILE="$run/census" timeout -k 5 "$kernel_limit" \
      lorc -optimize -lor="$bin/phase_census" "$@" "${own[@]}" ${WIDER_LORC_FLAGS:-} -Feoptimized "$name" > lorc.log 2>&1; then
    { echo "lorc-failed $name"; tail -n 5 lorc.log errors.txt 2> /dev/null | sed 's/^/  | /'; } > "$res"
    return
  fi
  timeout -k 2 "$time_limit" ./optimized > optimized.out 2> /dev/null < /dev/null
  local got=$?
  if [ "$got" = "$expected" ] && cmp -s reference.out optimized.out; then
    echo "agree $name" > "$res"
  else
    echo "differ $name status $expected/$got" > "$res"
  fi
  [ -f census ] && sed 's/^/census /' census >> "$res"
  # The loop table's lines of the same messages, as a cross-check.
  local listing="${name%.c}.out"
  if [ -f "$listing" ]; then
    echo "table 160849 $(grep -c 'were eliminated by scalar replacement' "$listing")" >> "$res"
    echo "table 160885 $(grep -c 'Invariant-IF floated from an encapsulating loop' "$listing")" >> "$res"
  fi
  # Only the programs that differ or failed keep their files.
  case "$(head -n 1 "$res")" in agree*) cd "$work" && rm -rf "$run" ;; esac
}
export -f run_one listed
export work bin time_limit kernel_limit deadline not_handled WIDER_INLINE

total=$(wc -l < "$programs")
echo "wider_run: $total programs, $jobs at a time, work directory $work"
start=$SECONDS
# Each line of the list: DIR NAME FLAGS...; a program already done (its .res there) is not run again.
while read -r dir name flags; do
  [ -f "$work/results/${name%.c}.res" ] && grep -qv '^not-run' "$work/results/${name%.c}.res" && continue
  printf '%s\0' "$dir $name $flags"
done < "$programs" | xargs -0 -P "$jobs" -I{} bash -c 'run_one $1' _ {}
echo "wider_run: done in $((SECONDS - start))s"

# --- The summary. ---
cd "$work/results" || exit 2
count() { cat ./*.res 2> /dev/null | grep -c "^$1 " ; }
printf 'programs %d: agree %d, differ %d, lorc failed %d, left out %d, listed %d, not run %d\n' "$total" \
  "$(count agree)" "$(count differ)" "$(count lorc-failed)" "$(count left-out)" "$(count listed)" "$(count not-run)"
awk '$1 == "differ" || $1 == "lorc-failed" || ($1 == "|" && FNR > 1) { print "  " $0 }' ./*.res 2> /dev/null
echo "census over the programs built by lorc (agree and differ):"
if [ -n "$WIDER_INLINE" ]; then
  # Every inlining message seen, by number: the programs, the reports.
  printf '  %-8s %-70s %9s %8s\n' message text programs reports
  texts="280335 Routine was inlined
280439 Routine analyzed interprocedurally
280440 Routine not saved for inlining/IPA
280327 not inlined: actual and formal parameter counts differ
280333 not inlined: external name has unresolvable conflict
280336 not inlined: parameter has type mismatch
280344 not inlined: space limitations exceeded
280441 not inlined: structure field was not saved
280442 not inlined: global symbol has type mismatch
280446 not inlined: empty function
280472 not inlined: it is a formal parameter
280473 not inlined at user's request
280556 failed because of the type of statement
280606 failed because too many routines were inlined
280728 not saved: it contains a static variable
280732 not saved: undefined struct, union or enum tag
280735 not saved: it contains syntax errors
280737 not saved: it contains an unoptimizable construct
280749 not saved: directives in it prevent optimization
280765 not saved: a dynamic array/character string
280845 not inlined: need -inline_looplevel >= n
280847 not inlined because of a structure
280862 not saved: it is too big
280985 not inlined: unsubscripted array in an IO statement
280986 not inlined: the address of a formal was captured
280987 not inlined: it has a variable argument list"
  awk -v texts="$texts" '
    BEGIN { n = split(texts, lines, "\n"); for (i = 1; i <= n; i++) { k = substr(lines[i], 1, 6); text[k] = substr(lines[i], 8) } }
    FNR == 1 { delete seen }
    $1 == "census" && $2 == "msg" && $3 >= 280000 && $3 < 290000 {
      reports[$3] += $4; if (!($3 in seen)) programs[$3]++; seen[$3] = 1 }
    END { for (m in reports) printf "  %-8s %-70s %9d %8d\n", m, substr(text[m], 1, 70), programs[m], reports[m] }' ./*.res | sort -k1,1n
  exit 0
fi
printf '  %-8s %-58s %9s %8s %7s\n' message text programs reports loops
texts="160324 dead assignment removed (Statement deleted because of scalar optimization.)
160900 pointer temporary removed (use of pointer variable removed.)
70871 two identical IFs merged into one IF-THEN-ENDIF
70181 two complementary IFs merged into one IF-THEN-ELSE
160885 invariant IF floated out of a loop
160886 ELSE of a floated invariant IF
160887 ENDIF of a floated invariant IF
230402 IF floating stopped by data structure overflow
230901 invariant not hoisted (-hoist_loop_invariants<3)
160849 loop-carried dependences eliminated by scalar replacement
230744 srlcd: no dependence information for the loop"
while read -r number text; do
  awk -v n="$number" -v t="$text" '
    FNR == 1 { seen = 0 }
    $1 == "census" && $2 == "msg" && $3 == n { reports += $4; loops += $5; if (!seen) programs++; seen = 1 }
    END { printf "  %-8s %-58s %9d %8d %7d\n", n, substr(t, 1, 58), programs, reports, loops }' ./*.res
done <<< "$texts"
awk '$1 == "census" && $2 == "codefloat" { loops += $3; if ($3 > 0) programs++ }
  END { printf "  %-8s %-58s %9d %8s %7d\n", "-", "loops changed by code floating", programs, "-", loops }' ./*.res
awk '$1 == "table" { t[$2] += $3; if ($3 > 0) p[$2]++ }
  END { for (n in t) printf "  loop table: %s on %d lines in %d programs\n", n, t[n], p[n] }' ./*.res | sort
