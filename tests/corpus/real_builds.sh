#!/usr/bin/env bash
# Real libraries built through their own configure and make with CC="lorc -optimize": zlib,
# libiberty, libbacktrace and libdecnumber from the gcc-12-source package. Every translation unit goes through the
# kernel but those listed in real_builds.txt: the ones it refuses (then compiled by the host
# compiler alone, lorc without -optimize) and the ones lorc compiles around it, with its warning,
# for a construct the kernel does not take (md5.c's aligned buffer is not one: it changes no
# layout, which the host compiler shows). Then their own checks, built through the kernel too:
# zlib's (the example program and a minigzip round trip, what zlib's `make test` runs),
# libiberty's testsuite (`make check`: the demangler tests, pexecute, expandargv, strtol) and
# libbacktrace's (`make check`: backtraces of one and several threads, ELF, DWARF and compressed
# debug sections), with the counts of the host compiler's build of the same sources, and a check
# of libdecnumber against the host compiler's build.
# Only the libraries and the tests are built (no shared objects, no documentation).
# Usage: real_builds.sh BIN_DIR SOURCE_DIR [PARTS_DIR]; exits 77 (skipped) without gcc-12-source.
# PARTS_DIR (gcc_sources.sh's WORK_DIR/gcc_parts) holds the sources already taken out of the tarball.
set -uo pipefail
bin=$(cd "$1" && pwd) src=$(cd "$2" && pwd) parts=${3:-}
tarball=/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz
if [ ! -f "$tarball" ]; then
  echo "gcc-12-source is not installed: skipped"
  exit 77
fi
export PATH="$bin:$PATH" LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
start=$SECONDS
stage() { echo "--- $1 (${SECONDS}s after start: $((SECONDS - start))s)"; }

stage "extracting"
if [ -z "$parts" ] || [ ! -f "$parts/.extracted" ]; then
  bash "$src/tests/corpus/gcc_sources.sh" "$work/sources" > /dev/null || { echo "cannot extract the sources" >&2; exit 1; }
  parts=$work/sources/gcc_parts
fi
mkdir "$work/src"
cp -R "$parts/." "$work/src" || { echo "cannot copy the sources" >&2; exit 1; }

# kernel_units LOG: the sources the kernel took ("0 errors in file F"), one a line.
kernel_units() { sed -n 's/^0 errors in file //p' "$1" | sort -u; }

# fallbacks LOG: the sources compiled around the kernel (an attribute that changes the object, a
# construct the kernel does not take), one a line.
fallbacks() { sed -n 's|^Warning: .* in .*/\([^/ ]*\) [a-z ]*; compiled without optimization$|\1|p' "$1" | sort -u; }

# listed LIBRARY KIND: the sources of real_builds.txt of that library and kind.
listed() { sed -n "s/^$1 \([^ ]*\) $2 .*/\1/p" "$src/tests/corpus/real_builds.txt" | sort -u; }

# same_units WHAT EXPECTED ACTUAL: the two lists agree.
same_units() {
  [ "$2" = "$3" ] || fail "$1: [$(echo $3)], real_builds.txt lists [$(echo $2)]"
}

# One configure cache for both libraries: the same compiler answers the same checks.
cache="$work/config.cache"

# zlib.
stage "zlib: configure and make"
mkdir "$work/zlib" && cd "$work/zlib"
if "$work/src/zlib/configure" --cache-file="$cache" --disable-shared CC="lorc -optimize" > configure.log 2>&1 &&
  make > make.log 2>&1; then
  same_units "zlib: units compiled around the kernel" "" "$(fallbacks make.log)"
  objects=$(ls *.o | wc -l)
  units=$(kernel_units make.log | wc -l)
  [ "$objects" -gt 10 ] && [ "$units" = "$objects" ] ||
    fail "zlib: $units units through the kernel for $objects objects"
  stage "zlib: tests"
  for program in example minigzip; do
    lorc -optimize -I. -I"$work/src/zlib" "$work/src/zlib/test/$program.c" -o $program libz.a > $program.log 2>&1 ||
      { fail "zlib: building $program"; cat $program.log >&2; }
  done
  ./example > example.out 2>&1 || fail "zlib: example exited with $?: $(cat example.out)"
  grep -q 'inflate with dictionary: hello, hello!' example.out || fail "zlib: example: $(cat example.out)"
  round=$(echo "hello world" | ./minigzip | ./minigzip -d) || fail "zlib: minigzip exited with $?"
  [ "$round" = "hello world" ] || fail "zlib: minigzip round trip gives [$round]"
else
  fail "zlib: configure or make failed"
  tail -n 30 configure.log make.log >&2
fi

# libiberty.
stage "libiberty: configure and make"
mkdir "$work/libiberty" && cd "$work/libiberty"
if "$work/src/libiberty/configure" --cache-file="$cache" CC="lorc -optimize" > configure.log 2>&1; then
  # The units the kernel refuses stop make; -k builds the rest, then the host compiler alone
  # builds those and make finishes the library.
  make -k > make.log 2>&1
  same_units "libiberty: units compiled around the kernel" "$(listed libiberty around)" \
    "$(fallbacks make.log)"
  refused=$(sed -n 's|^lorc: kernel run on .*/\([^/]*\) failed: .*|\1|p' make.log | sort -u)
  same_units "libiberty: units the kernel refuses" "$(listed libiberty refused)" "$refused"
  if make CC=lorc > make2.log 2>&1 && [ -f libiberty.a ]; then
    objects=$(ls *.o | wc -l)
    units=$(kernel_units make.log | wc -l)
    others=$(listed libiberty '[a-z]*' | wc -l)
    [ "$objects" -gt 50 ] && [ $((units + others)) = "$objects" ] ||
      fail "libiberty: $units units through the kernel and $others listed for $objects objects"
    stage "libiberty: make check"
    make check > check.log 2>&1 || fail "libiberty: make check failed"
    same_units "libiberty tests: units compiled around the kernel" "" "$(fallbacks check.log)"
    # The result lines, as the host compiler's build gives them.
    results=$(grep -E '^\./test-demangle: [0-9]+ tests, [0-9]+ failures$|^(PASS|FAIL|PASSED|FAILED)' check.log |
              sed 's/^\(PASSED\|PASS\):.*/PASS/; s/^\(FAILED\|FAIL\):.*/FAIL/' | sort | uniq -c | sed 's/^ *//')
    expected="1 ./test-demangle: 348 tests, 0 failures
1 ./test-demangle: 364 tests, 0 failures
1 ./test-demangle: 75 tests, 0 failures
28 PASS"
    [ "$results" = "$expected" ] || fail "libiberty: make check gives
$results
expected
$expected
$(tail -n 40 check.log)"
  else
    fail "libiberty: the library is not built"
    tail -n 30 make2.log >&2
  fi
else
  fail "libiberty: configure failed"
  tail -n 30 configure.log >&2
fi

# libbacktrace: threads, atomics, ELF and DWARF reading, and its own tests of them (`make check`).
stage "libbacktrace: configure and make"
mkdir "$work/libbacktrace" && cd "$work/libbacktrace"
if "$work/src/libbacktrace/configure" --cache-file="$cache" CC="lorc -optimize" > configure.log 2>&1 &&
  make > make.log 2>&1; then
  same_units "libbacktrace: units compiled around the kernel" "$(listed libbacktrace around)" "$(fallbacks make.log)"
  stage "libbacktrace: make check"
  make check > check.log 2>&1 || fail "libbacktrace: make check failed: $(grep -a '^FAIL' check.log | head -5)"
  results=$(grep -aE '^# (PASS|FAIL|ERROR):' check.log | tr -s ' ')
  [ "$results" = "$(printf '# PASS: 33\n# FAIL: 0\n# ERROR: 0')" ] ||
    fail "libbacktrace: make check gives $results, the host compiler's build 33 passes"
else
  fail "libbacktrace: configure or make failed"
  tail -n 30 configure.log make.log >&2
fi

# libdecnumber: decimal arithmetic over arrays of digits, which its loops step in chunks. It has no
# tests of its own: tests/corpus/decnumber_check.c runs a series of operations, built with the
# library through the kernel (also with -kconc, every loop forking, at three processors) and by the
# host compiler alone; the outputs must agree.
stage "libdecnumber: configure, make and a check"
mkdir "$work/libdecnumber" && cd "$work/libdecnumber"
if "$work/src/libdecnumber/configure" --cache-file="$cache" CC="lorc -optimize" > configure.log 2>&1 &&
  make > make.log 2>&1 && [ -f libdecnumber.a ]; then
  same_units "libdecnumber: units compiled around the kernel" "$(listed libdecnumber around)" "$(fallbacks make.log)"
  check="$src/tests/corpus/decnumber_check.c"
  dn="$work/src/libdecnumber"
  if cc -O2 -I. -I"$dn" "$check" "$dn/decNumber.c" "$dn/decContext.c" -o check_cc > cc.log 2>&1 && ./check_cc > cc.out; then
    if lorc -optimize -O2 -I. -I"$dn" "$check" libdecnumber.a -o check_lorc > check.log 2>&1; then
      ./check_lorc > lorc.out 2>&1
      cmp -s cc.out lorc.out || fail "libdecnumber: the check prints otherwise: $(diff cc.out lorc.out | head -5)"
    else
      fail "libdecnumber: building the check"
    fi
    if lorc -optimize -kconc -kminconcurrent=1 -O2 -I. -I"$dn" "$check" "$dn/decNumber.c" "$dn/decContext.c" \
      -o check_conc > conc.log 2>&1; then
      OMP_NUM_THREADS=3 ./check_conc > conc.out 2>&1
      cmp -s cc.out conc.out || fail "libdecnumber -kconc: the check prints otherwise: $(diff cc.out conc.out | head -5)"
    else
      fail "libdecnumber: building the check with -kconc"
    fi
  else
    fail "libdecnumber: the host compiler's check"
  fi
else
  fail "libdecnumber: configure or make failed"
  tail -n 30 configure.log make.log >&2
fi

stage "done"
if [ $failures -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "real builds: zlib, libiberty, libbacktrace and libdecnumber built through the kernel and their checks passed"
