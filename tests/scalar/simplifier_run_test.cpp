// The simplifier in the real kernel, checked by running: a program full of expressions the
// simplifier rewrites (sums of mixed widths, exact quotients, calls beside constants, negated
// relations, the smallest int, unsigned arithmetic, character constants, floating zeros) is built
// by cc and by lorc -optimize, and both builds must print the same and exit alike.
#include <gtest/gtest.h>

#include "support/child_process.hpp"

namespace lor::test {
namespace {

const char* const program = R"(#include <stdio.h>
#include <limits.h>
int f_calls;
int f(int x) { f_calls++; return x; }
char c = -3; short s = 300; int i = 7, j = -5, k = INT_MIN + 3; long l = 5000000000L; long long q = -9;
unsigned u = 4000000000u; double d = 2.5, e = -0.0; volatile int vi = 4;
int a[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}; int *p = a + 2;
int main(void) {
  long r1 = i + (l + j);
  long r2 = l + i + i;
  int r3 = (i + 1) - (i - 1) + 2 * i + 3 * i;
  int r4 = (4 * i + 2) / 2 + (4 * i + 3) / 2;
  int r5 = 0 / f(i);
  int r6 = (j + f(i)) && 0;
  int r7 = !(i <= j) + !(i < j);
  int r8 = (i / 2) / 3 + (-i) / 2;
  long r9 = l - l - i;
  int r10 = INT_MIN / 2 + (k - 3 == INT_MIN) + (u < INT_MIN);
  unsigned r11 = u + 1 - 1 + (u * 1);
  int r12 = 'a' + 1 + L'\xC3\x84';
  double r14 = d + 0 - e * 1;
  int r15 = (d != d) + (e == e) + (d <= d);
  int r16 = (i + 1 < j) + (i + 5 < 7) + (c - c) + s * 2 - s - s;
  int r17 = vi - vi + vi * 0;
  long r18 = (long)i * 2 - i - i + q + 9;
  int r19 = *(p + 1) + p[-1] + (&a[3] - p) + (&a[2] != 0);
  int r20 = f(1) * 0 + (f(2) || 1) + (0 && f(3));
  int n, sum = 0;
  for (n = 0; n < 10; n++) sum = sum + a[n] * 2 - a[n];
  printf("%ld %ld %d %d %d %d %d %d\n", r1, r2, r3, r4, r5, r6, r7, r8);
  printf("%ld %d %u %d %g %d %d %d\n", r9, r10, r11, r12, r14, r15, r16, r17);
  printf("%ld %d %d %d %d\n", r18, r19, r20, sum, f_calls);
  return r5 == 0 ? 0 : 3;
}
)";

TEST(SimplifierRun, TheOptimizedProgramComputesWhatTheOriginalComputes) {
  temp_dir work;
  write_file(work.file("simp.c"), std::string(program).replace(std::string(program).find("\\xC3\\x84"), 8, "\xC3\x84"));
  const child_result reference = run_program({"/usr/bin/cc", "-w", "-fwrapv", "simp.c", "-o", "reference"}, work.path());
  ASSERT_EQ(reference.status, 0) << reference.err;
  const child_result built = run_program({bin_path("lorc"), "-optimize", "-Feoptimized", "simp.c"}, work.path());
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  const child_result expected = run_program({work.file("reference")}, work.path());
  const child_result got = run_program({work.file("optimized")}, work.path());
  EXPECT_EQ(got.status, expected.status);
  EXPECT_EQ(got.out, expected.out);
}

}  // namespace
}  // namespace lor::test
