#!/usr/bin/env bash
# Installs what the build needs when a fresh machine lacks it (apt-get, as root).
set -euo pipefail
need=()
command -v cmake   >/dev/null || need+=(cmake)
command -v ninja   >/dev/null || need+=(ninja-build)
command -v g++     >/dev/null || need+=(g++)
command -v clang++ >/dev/null || need+=(clang)
command -v bison   >/dev/null || need+=(bison)
command -v python3 >/dev/null || need+=(python3)
[ -f /usr/include/gtest/gtest.h ]         || need+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
command -v gfortran >/dev/null || need+=(gfortran)
# OpenMP for the parallel runtime liblmp and the programs that link it: gcc's omp.h (in
# libgcc-N-dev for gcc N) and libgomp. gcc usually brings both; check that -fopenmp links.
openmp_links() {
  command -v gcc >/dev/null &&
    printf '#include <omp.h>\nint main(void) { return omp_get_max_threads() > 0 ? 0 : 1; }\n' |
      gcc -fopenmp -x c - -o /dev/null 2>/dev/null
}
if ! openmp_links; then
  need+=(libgomp1)
  command -v gcc >/dev/null && need+=("libgcc-$(gcc -dumpversion | cut -d. -f1)-dev")
fi
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing ${need[*]}; install them (as root: apt-get install ${need[*]})" >&2
    exit 1
  fi
  echo "setup: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi

# The corpus tests' sources (the GCC C torture tests and csmith). They are optional: without them
# (no network, not root) the build goes on and the corpus tests skip.
corpus=()
[ -f /usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz ] || corpus+=(gcc-12-source)
command -v csmith >/dev/null                  || corpus+=(csmith)
[ -f /usr/include/csmith/csmith.h ]           || corpus+=(libcsmith-dev)
if [ ${#corpus[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] &&
     { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${corpus[@]}" >/dev/null; }; then
    echo "setup: installed ${corpus[*]}"
  else
    echo "setup: ${corpus[*]} not installed; the corpus tests skip" >&2
  fi
fi
