#!/usr/bin/env bash
# The programs of tests/e2e/parallel built once for the tests that check them (parallel_programs.sh,
# loop_engine.sh): each one's cc build and run and its `lorc -optimize -kconc` build
# (differential_lib.sh's parallel_program) into OUT_DIR, made anew. A failed lorc build is left for
# those tests to report.
# Usage: parallel_fixtures.sh BIN_DIR SOURCE_DIR OUT_DIR
set -uo pipefail
bin=$1
fixtures=$2/tests/e2e/parallel
out=$3
source "$(dirname "$0")/differential_lib.sh"

rm -rf "$out"
mkdir -p "$out"
for source_path in "$fixtures"/*.c; do
  name=$(basename "$source_path" .c)
  parallel_program "$source_path" || true
  cp "$name".* "LOPT_$name.c" "$out/" 2>/dev/null
  echo "$expected_status" > "$out/$name.status"
done
finish "parallel fixtures: $(ls "$fixtures"/*.c | wc -l) programs built"
