/*
 * Runs a lambda in a child process and checks that its exit status, output and error text come
 * back separately.
 */
#include <gtest/gtest.h>

#include "foundation/rtlib.hpp"
#include "support/child_process.hpp"

namespace {

TEST(ChildProcess, CapturesStatusAndStreams) {
  auto r = lor::test::run_in_child([] {
    std::fputs("out", stdout);
    std::fputs("err", stderr);
    std::fflush(nullptr);
    std::exit(7);
  });
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.out, "out");
  EXPECT_EQ(r.err, "err");
}

}  // namespace
