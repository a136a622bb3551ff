#!/usr/bin/env bash
# Long printed lines, tested by running a program: statements longer than the printer's line, each
# a sum of folded sizeofs (printed as "20UL") times a variable whose name grows by one character
# from one statement to the next, so that the line fills at every column of such a term. The
# kernel's output must build (a break between the digits and their suffix makes two tokens), run
# as the cc build does, and no printed line may start with the suffix.
# Usage: long_lines.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

{
  echo '#include <stdio.h>'
  echo 'struct S { int m; int a[4]; };'
  echo 'int main(void) { unsigned long t = 0;'
  for n in $(seq 14); do
    v=w$(printf '%*s' "$n" '' | tr ' ' x)
    printf '  { unsigned long %s = %d; %s =' "$v" "$n" "$v"
    for k in $(seq 14); do printf ' sizeof(struct S) * %s +' "$v"; done
    printf ' 1; t += %s; }\n' "$v"
  done
  echo '  printf("%lu\n", t); return 0; }'
} > sizes.c

reference sizes.c
if build_and_compare lsizes sizes.c; then
  if grep -nE '^ *UL' LOPT_lsizes.c >&2; then fail "a line starts with a number's suffix"; fi
fi

finish "long lines: no token broken, the programs agree"
