#!/usr/bin/env bash
# The parts of gcc-12-source that the corpus tests read, taken out of the tarball in one pass (xz
# reads the whole stream for any member): the C torture execute files into WORK_DIR/torture (where
# the parse, differential and typing tests look for them) and the zlib, libiberty, libbacktrace and
# libdecnumber trees with the files their configure scripts read into WORK_DIR/gcc_parts
# (real_builds.sh). A part already there is kept; without the tarball nothing is done and those
# tests skip.
# Usage: gcc_sources.sh WORK_DIR
set -euo pipefail
work=$1
tarball=/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz
if [ ! -f "$tarball" ]; then
  echo "gcc-12-source is not installed: nothing to take out"
  exit 0
fi
if [ -f "$work/torture/.extracted" ] && [ -f "$work/gcc_parts/.extracted" ] && [ -d "$work/gcc_parts/libdecnumber" ]; then
  echo "gcc sources: already there"
  exit 0
fi
top=gcc-12.2.0
staging="$work/gcc_sources.partial"
rm -rf "$staging" "$work/gcc_parts"
mkdir -p "$staging" "$work/torture"
tar -xJf "$tarball" -C "$staging" --wildcards --no-wildcards-match-slash \
  "$top/gcc/testsuite/gcc.c-torture/execute/*.c" \
  "$top/zlib" "$top/libiberty" "$top/libbacktrace" "$top/libdecnumber" "$top/include" "$top/config.guess" "$top/config.sub" \
  "$top/install-sh" "$top/missing" "$top/mkinstalldirs" "$top/move-if-change" "$top/depcomp" "$top/compile" \
  "$top/ltmain.sh" "$top/config-ml.in" "$top/test-driver"
if [ ! -f "$work/torture/.extracted" ]; then
  find "$staging/$top/gcc/testsuite/gcc.c-torture/execute" -maxdepth 1 -name '*.c' -exec mv -t "$work/torture" {} +
  touch "$work/torture/.extracted"
fi
rm -rf "$staging/$top/gcc"
mv "$staging/$top" "$work/gcc_parts"
touch "$work/gcc_parts/.extracted"
rm -rf "$staging"
echo "gcc sources: torture files and the zlib, libiberty, libbacktrace and libdecnumber trees taken out"
