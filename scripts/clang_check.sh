#!/usr/bin/env bash
# The clang++ check: every source of the kernel, the drivers, the stand-ins, the runtimes and the
# benchmarks goes through clang++ with the project's warnings as errors, front end only
# (-fsyntax-only). The g++ build generates, links and tests the same code, the layer link checks
# included, so generating it a second time would only cost the time of a second build.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset clang-check >/dev/null
cmake --build --preset clang-check --target lor_generated >/dev/null
python3 scripts/syntax_check.py build/clang-check/compile_commands.json "$(nproc)"
