#!/usr/bin/env bash
# The kernel over files of many small functions: wall time and peak memory per program unit.
# Memory must stay bounded: the per-unit reset frees the unit's records, so a file four times as
# long may only cost what the file-level names of its functions take. The full file is also run
# with the IR checked after every phase step (LOR_CHECK_IR=1), to show what the check costs; the
# other runs have it off (LOR_CHECK_IR=0), whatever the kernel's build default.
#
# Usage: bench/kernel_bench.sh [lorckern] [functions] [locals per function]
# (defaults: build/default/bin/lorckern, 10000 functions, 8 locals)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
kernel="$(realpath "${1:-$here/../build/default/bin/lorckern}")"
functions="${2:-10000}"
locals="${3:-8}"
[ -x "$kernel" ] || { echo "kernel_bench: no kernel at $kernel" >&2; exit 2; }
timer=/usr/bin/time
[ -x "$timer" ] || { echo "kernel_bench: $timer is needed for the peak memory" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# n functions, each with the given number of locals and a short loop.
make_source() {
  awk -v n="$1" -v l="$2" 'BEGIN {
    for (i = 0; i < n; i++) {
      printf "int f%d(int a) {", i
      for (j = 0; j < l; j++) printf " int v%d = a + %d;", j, j
      printf " int s = 0; int k; for (k = 0; k < a; k++) s = s + k; return s; }\n"
    }
  }' > "$3"
}

# Runs the kernel on a file of n functions, the IR check as the second argument says (0 or 1);
# prints "seconds peak_kb".
measure() {
  make_source "$1" "$locals" "$work/in$1.c"
  (cd "$work" && LC_ALL=C LOR_CHECK_IR="$2" "$timer" -f "%e %M" -o "$work/time$1" "$kernel" -nocmp -nolist \
    "in$1.c" > /dev/null)
  cat "$work/time$1"
}

small=$((functions / 4))
read -r t_small m_small < <(measure "$small" 0)
read -r t_full m_full < <(measure "$functions" 0)
read -r t_checked m_checked < <(measure "$functions" 1)

awk -v n="$functions" -v s="$small" -v t="$t_full" -v m="$m_full" -v ts="$t_small" -v ms="$m_small" \
    -v tc="$t_checked" -v mc="$m_checked" 'BEGIN {
  printf "units            %10d %10d\n", s, n
  printf "seconds          %10.2f %10.2f\n", ts, t
  printf "us per unit      %10.1f %10.1f\n", ts * 1e6 / s, t * 1e6 / n
  printf "peak KB          %10d %10d\n", ms, m
  printf "peak bytes/unit  %10.1f %10.1f\n", ms * 1024 / s, m * 1024 / n
  printf "growth bytes per added unit: %.1f\n", (m - ms) * 1024 / (n - s)
  printf "IR checked after every step (LOR_CHECK_IR=1), %d units:\n", n
  printf "  seconds %.2f against %.2f (x %.2f), %.1f us per unit more, peak KB %d\n", tc, t, (t > 0 ? tc / t : 0),
         (tc - t) * 1e6 / n, mc
}'
