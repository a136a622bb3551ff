// Rerolling's messages: 70139 on the DO statement of each rerolled loop, 70001 (counted in class
// 7 without a text of its own) on a rerolled reduction; none on a loop that stays. The rewritten
// programs themselves are run by the e2e rerolling test.
#include "loops/reroll.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ir/blocks.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_dump.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {

TEST(Reroll, MessagesOfRerolledAndUnchangedLoops) {
  const struct {
    const char* text;
    bool rerolled;
    int32_t class_7;  // reports counted in class 7
  } cases[] = {
      {"@do do i = 1, n, 2\na(i) = b(i)\na(i + 1) = b(i + 1)\nenddo\n", true, 1},
      {"@do do i = 1, 100, 4\ns = s + b(i) + b(i + 1) + b(i + 2) + b(i + 3)\nenddo\n", true, 2},
      {"@do do i = 1, n, 2\na(i) = b(i)\na(i + 3) = b(i + 3)\nenddo\n", false, 0},
      // The new upper bound, the last trip's end plus one, would leave 32 bits: unchanged.
      {"@do do i = 2147483644, 2147483646, 2\na(i) = b(i)\na(i + 1) = b(i + 1)\nenddo\n", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    start_ir();
    start_messages();
    builder_options options;
    options.loop_block_kind = block_kind_wrapped_loop;
    options.feature_flags = feature_scalaropt_2 | feature_roundoff_1;
    ir_unit unit = build_unit(c.text, options);
    EXPECT_EQ(reroll_try_loop(unit.loops.at("do")), c.rerolled) << ir_dump();
    const std::vector<int32_t> queued = queued_messages();
    EXPECT_EQ(std::count(queued.begin(), queued.end(), 70139), c.rerolled ? 1 : 0);
    EXPECT_EQ(msg_class_count(7), c.class_7);
  }
}

}  // namespace
}  // namespace lor::test
