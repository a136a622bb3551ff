// Developer debug flags: none is ever set, so every query answers the caller's default.
#include <gtest/gtest.h>

#include "foundation/kernel_services.hpp"

namespace lor {
namespace {

TEST(DebugFlags, EveryQueryAnswersItsDefault) {
  for (const int32_t fallback : {5, 0, -1}) {
    EXPECT_EQ(debug_flag_value(cs("stmtinit"), fallback, 1, 0), fallback);
    EXPECT_EQ(debug_flag_value(cs(""), fallback, 0, 1), fallback);
  }
}

}  // namespace
}  // namespace lor
