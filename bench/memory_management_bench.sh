#!/usr/bin/env bash
# Memory management against the originals: a matrix multiply, a transposed copy (b[i][j] = a[j][i])
# and a 2-D stencil on arrays beyond the cache, each built once from its source and once from the
# kernel's output (`lorc -optimize`, serial with -knoconcurrentize and threaded with -kconc), with
# the same `cc -O2`, and timed. Prints the seconds of each build and the ratio original/kernel
# (above 1: the kernel's build is faster).
#
# Usage: bench/memory_management_bench.sh [bin-dir] [N] [repetitions]
# (defaults: build/default/bin, 512, 4)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="$(realpath "${1:-$here/../build/default/bin}")"
n="${2:-512}"
reps="${3:-4}"
[ -x "$bin/lorc" ] || { echo "memory_management_bench: no lorc in $bin" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

kernel_source() {  # kernel_source NAME BODY
  cat > "$1.c" <<C
#include <stdio.h>
#define N $n
static double a[N][N], b[N][N], c[N][N];
$2
int main(void) {
  int i, j, r;
  double t = 0;
  for (i = 0; i < N; i++)
    for (j = 0; j < N; j++) { a[i][j] = (i * 7 + j) % 5; b[i][j] = (i + 3 * j) % 7; }
  for (r = 0; r < $reps; r++) run();
  for (i = 0; i < N; i++) for (j = 0; j < N; j++) t += c[i][j] + b[i][j];
  printf("%.6g\n", t);
  return 0;
}
C
}
kernel_source matmul 'void run(void) { int i, j, k; for (i = 0; i < N; i++) for (j = 0; j < N; j++) for (k = 0; k < N; k++) c[i][j] = c[i][j] + a[i][k] * b[k][j]; }'
kernel_source transpose 'void run(void) { int i, j; for (i = 0; i < N; i++) for (j = 0; j < N; j++) b[i][j] = a[j][i]; }'
kernel_source stencil 'void run(void) { int i, j; for (i = 1; i < N - 1; i++) for (j = 1; j < N - 1; j++) c[i][j] = a[i - 1][j] + a[i + 1][j] + a[i][j - 1] + a[i][j + 1] - 4 * a[i][j]; }'

seconds() { local s e; s=$(date +%s.%N); "$@" > /dev/null; e=$(date +%s.%N); echo "$e - $s" | bc; }

for k in matmul transpose stencil; do
  cc -O2 -w "$k.c" -o "$k.orig"
  t0=$(seconds "./$k.orig")
  for mode in serial threaded; do
    # The kernel's noconcurrentize reaches it through the driver's k prefix; bare, cc would get it.
    opts=(-knoconcurrentize)
    [ "$mode" = threaded ] && opts=(-kconc)
    # A build counts only when its program is there.
    rm -f "$k.$mode"
    if "$bin/lorc" -optimize -nocleanup "${opts[@]}" -O2 -Fe"$k.$mode" "$k.c" > "$k.$mode.log" 2>&1 && [ -x "$k.$mode" ]; then
      t1=$(seconds "./$k.$mode")
      printf '%-10s %-8s original %8.3fs  kernel %8.3fs  ratio %6.2f\n' "$k" "$mode" "$t0" "$t1" "$(echo "$t0 / $t1" | bc -l)"
    else
      printf '%-10s %-8s lorc failed:\n' "$k" "$mode"
      sed 's/^/    /' "$k.$mode.log" | tail -5
    fi
  done
done
