#!/usr/bin/env bash
# One C program of tests/e2e/front_end, built with cc and with `lorc -optimize` (the real kernel),
# run (the printed C also at -O3), and its outputs compared: declarations, literals and layouts the C front end must keep as
# the host compiler takes them.
# Usage: front_end_program.sh BIN_DIR FIXTURE.c
set -euo pipefail
bin=$1
fixture=$2
source "$(dirname "$0")/differential_lib.sh"

name=$(basename "$fixture" .c)
cp "$fixture" "$name.c"
reference "$name.c"
build_and_compare optimized "$name.c" || true
# Also where the host compiler optimizes the printed C hardest.
build_and_compare optimized_O3 "$name.c" -O3 || true
finish "$name: the optimized build prints what the cc build prints"
