#!/usr/bin/env bash
# Builds a two-file Fortran program with lorf in place of the Fortran compiler and runs it.
# Usage: build_fortran.sh BIN_DIR
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cat > main.f <<'F'
      program sums
      integer total
      call addup(100, total)
      print '(a, i0)', 'sum 1..100 = ', total
      end
F
cat > addup.f90 <<'F'
subroutine addup(n, total)
  integer, intent(in) :: n
  integer, intent(out) :: total
  integer :: i
  total = 0
  do i = 1, n
    total = total + i
  end do
end subroutine
F
"$bin/lorf" -Fesums main.f addup.f90
out=$(./sums)
[ "$out" = "sum 1..100 = 5050" ] || { echo "unexpected output: $out" >&2; exit 1; }
echo "$out"
