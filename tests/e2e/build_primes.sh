#!/usr/bin/env bash
# Builds examples/primes with lorc in place of the C compiler and runs it.
# Usage: build_primes.sh BIN_DIR SOURCE_DIR [lorc options...]
set -euo pipefail
bin=$1 src=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$src"/examples/primes/*.c "$src"/examples/primes/*.h "$work"/
cd "$work"
"$bin/lorc" "$@" -Feprimes main.c sieve.c
out=$(./primes 1000)
[ "$out" = "168 primes below 1000" ] || { echo "unexpected output: $out" >&2; exit 1; }
leftover=$(ls | grep -E '^(LPREP|LPREO|LOPT)_' || true)
[ -z "$leftover" ] || { echo "scratch files left: $leftover" >&2; exit 1; }
echo "$out"
