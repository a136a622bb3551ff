# Shared by the e2e scripts that build a C program with cc and with `lorc -optimize` and compare the
# two runs. Sourced with `bin` set to the bin directory: it makes a work directory (removed at exit)
# and enters it, and defines `fail`, `reference`, `build_and_compare` and `finish`.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
cd "$work"

# reference SOURCE [CC-OPTIONS...]: the program built with cc; its output becomes `expected`.
reference() {
  local source=$1
  shift
  cc -w -fwrapv "$source" -o reference "$@"
  expected=$(./reference)
}

# build_and_compare NAME SOURCE LORC-OPTIONS...: the program built with lorc -optimize as NAME (the
# kernel's output kept as LOPT_NAME.c), run, and its output compared with `expected`; status 1 when
# lorc fails.
build_and_compare() {
  local name=$1 source=$2
  shift 2
  if ! "$bin/lorc" -optimize -nocleanup "$@" -Fe"$name" "$source" > "$name.log" 2>&1; then
    fail "$name: lorc failed"
    cat "$name.log" >&2
    return 1
  fi
  cp "LOPT_$source" "LOPT_$name.c"
  local got
  # A loop the kernel got wrong may never end: 60 seconds, then the run fails (status 124).
  got=$(timeout 60 ./"$name") || fail "$name: exited with $?"
  [ "$got" = "$expected" ] || fail "$name: output differs:
$got
expected:
$expected"
}

# parallel_program SOURCE [BUILT_DIR]: a program of tests/e2e/parallel in the work directory as
# NAME.c, with its cc run (`expected`, `expected_status`) and its concurrentizing build NAME.exe by
# `lorc -optimize -kconc -kminconcurrent=10 -nocleanup` (LOPT_NAME.c, the listing NAME.out, lorc's
# output NAME.log); status 1 when lorc fails. The fixtures are small: minconcurrent 10 (1,000 units
# of work) keeps their loops concurrent. With BUILT_DIR, a directory where parallel_fixtures.sh
# made them all, the program's files come from there and nothing is built again.
parallel_program() {
  local source=$1 built=${2:-} name
  name=$(basename "$source" .c)
  if [ -n "$built" ] && [ -f "$built/$name.status" ]; then
    cp "$built/$name.c" "$built/$name.ref" "$built/$name.expected" "$built/$name.log" .
    expected=$(cat "$name.expected")
    expected_status=$(cat "$built/$name.status")
    [ -f "$built/$name.exe" ] || return 1
    cp "$built/$name.exe" "$built/LOPT_$name.c" "$built/$name.out" .
    return 0
  fi
  cp "$source" "$name.c"
  cc -w -fwrapv "$name.c" -o "$name.ref"
  expected_status=0
  ./"$name.ref" > "$name.expected" || expected_status=$?
  expected=$(cat "$name.expected")
  "$bin/lorc" -optimize -kconc -kminconcurrent=10 -nocleanup -Fe"$name.exe" "$name.c" > "$name.log" 2>&1
}

# finish TEXT: the script's end: status 1 after any failure, else TEXT.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
  fi
  echo "$1"
}
