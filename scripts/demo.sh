#!/usr/bin/env bash
# Builds the project and runs its main job: lorc builds the example program in examples/primes
# in place of the C compiler, through the kernel, and the program runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
bin=$PWD/build/default/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/primes/*.c examples/primes/*.h "$work"/
cd "$work"
# lorc in place of the C compiler: with -optimize it preprocesses each source, runs the kernel on
# it and compiles what the kernel prints, through the cl stand-in beside it, which runs the host
# compiler.
"$bin/lorc" -v -optimize -Feprimes main.c sieve.c
./primes 1000
