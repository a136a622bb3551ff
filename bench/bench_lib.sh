# Shared by the benchmark scripts (sourced).

# seconds PROGRAM: the wall seconds of one run of ./PROGRAM, its output discarded.
seconds() {
  local start end
  start=$(date +%s.%N)
  "./$1" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
