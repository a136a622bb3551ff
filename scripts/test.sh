#!/usr/bin/env bash
# Builds the project and runs the whole test suite, as CI does:
#   1. the name check (scripts/name_check: no legacy or garbled routine names in the sources);
#   2. the g++ build (-O1 with the checks of debug builds, AddressSanitizer and
#      UndefinedBehaviorSanitizer, no debug info) and every test label under CTest (the unit-test
#      programs in shards, each one process running its tests in shuffled order);
#   3. a clang++ check of the kernel, the drivers, the stand-ins and the benchmarks: every source
#      through clang++'s front end with warnings as errors (scripts/clang_check.sh).
# The real-project builds (zlib and libiberty, labels `corpus` and `real`) run with the corpus label;
# `ctest -LE real` leaves them out of a local run.
# (The asan preset is the same sanitizers over a debug build, for local use.)
# Each stage prints its time; the run goes on after a failed stage where the next one does not
# depend on it, and ends with a nonzero status when any stage failed. The name check and the clang++
# check depend on no build: they run alongside the g++ stages at idle priority, on the processors
# those leave idle (the single-threaded steps, the build's last files), and whatever is left of them
# runs after; their output and times (from their start) follow the g++ stages.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
status=0
summary=()

# stage NAME COMMAND...: runs the command, prints and records its time and result.
stage() {
  local name=$1
  shift
  echo "=== $name"
  local start=$SECONDS
  "$@"
  local rc=$?
  local took=$((SECONDS - start))
  local result=passed
  if [ $rc -ne 0 ]; then
    result="FAILED ($rc)"
    status=1
  fi
  echo "=== $name: $result in ${took}s"
  summary+=("$(printf '%-44s %-12s %5ss' "$name" "$result" "$took")")
  return $rc
}

build() { cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"; }

# idle COMMAND...: the command at idle priority (SCHED_IDLE; nice 19 where that is refused).
idle() {
  if chrt --idle 0 true 2>/dev/null; then
    chrt --idle 0 "$@"
  else
    nice -n 19 "$@"
  fi
}

# alongside STAGE...: the stages, one after another, in the background at idle priority, their
# output kept; collect_alongside prints it and records their results and times.
alongside_log=$(mktemp)
alongside_pid=
alongside() {
  (
    for name in "$@"; do
      start=$SECONDS
      case $name in
        "name check") idle python3 scripts/name_check/check_names.py ;;
        "clang++ compile check") idle bash scripts/clang_check.sh ;;
      esac > "$alongside_log.$name" 2>&1
      echo "$name|$?|$((SECONDS - start))" >> "$alongside_log"
    done
  ) &
  alongside_pid=$!
}
collect_alongside() {
  wait "$alongside_pid"
  local name rc took result
  while IFS='|' read -r name rc took; do
    echo "=== $name (alongside the g++ stages)"
    cat "$alongside_log.$name"
    result=passed
    if [ "$rc" -ne 0 ]; then
      result="FAILED ($rc)"
      status=1
    fi
    echo "=== $name: $result in ${took}s"
    summary+=("$(printf '%-44s %-12s %5ss' "$name (alongside)" "$result" "$took")")
    rm -f "$alongside_log.$name"
  done < "$alongside_log"
  rm -f "$alongside_log"
}

if stage "setup" bash scripts/setup.sh; then
  alongside "name check" "clang++ compile check"
  if stage "g++ build (sanitizers)" build ci; then
    stage "g++ tests (every label)" ctest --preset ci -j "$jobs"
  fi
  collect_alongside
fi

echo "=== summary"
printf '%s\n' "${summary[@]}"
printf '%-44s %-12s %5ss\n' "total" "" "$SECONDS"
exit $status
