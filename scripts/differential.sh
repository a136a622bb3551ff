#!/usr/bin/env bash
# The differential runner (tests/fuzz/differential.py): C programs built with cc and with
# `lorc -optimize` under every option set, run and compared on output and exit status.
#   scripts/differential.sh --seconds 3600 --jobs 8          generated programs for an hour
#   scripts/differential.sh --seeds 1-150                    generated programs of seeds 1 to 150
#   scripts/differential.sh --files tests/fuzz/found         the reduced programs of past faults
#   scripts/differential.sh --torture --csmith 1-200         the GCC torture files and csmith seeds
#   scripts/differential.sh --reduce WORK/failures/NAME.SET.txt   a failure reduced to a small program
# --help lists the options: --bin, --sets, --work, --deadline, the limits, --census.
set -euo pipefail
exec python3 "$(cd "$(dirname "$0")/.." && pwd)/tests/fuzz/differential.py" "$@"
