// Loop summary: the outcome and reason counts of the source loops, the loops no longer present, no
// page for a unit without loops or without the vector and concurrent passes.
#include <gtest/gtest.h>

#include <string>

#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "output/listing_test_support.hpp"
#include "output/loop_summary.hpp"
#include "support/ir_builder.hpp"

namespace lor::test {
namespace {

std::string count_line(int count, const std::string& text) {
  const std::string c = std::to_string(count);
  return line_at({{10, std::string(5 - c.size(), ' ') + c + text}});
}

class LoopSummary : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    set_unit_name("sieve");
  }
  // Four loops: concurrent and vector, vector, reason 8 (no text), reason 20; and a source loop
  // that no longer has a block.
  void four_loops() {
    ir_unit u = build_unit(
        "@a do i = 1, n\n x = 1\nenddo\n@b do i = 1, n\n x = 1\nenddo\n"
        "@c do i = 1, n\n x = 1\nenddo\n@d do i = 1, n\n x = 1\nenddo\n",
        builder_options{block_kind_wrapped_loop});
    u.loops["a"]->orig_loop->origloop_flags = origloop_flag_concurrent | origloop_flag_vector;
    u.loops["b"]->orig_loop->origloop_flags = origloop_flag_vector;
    u.loops["c"]->orig_loop->vector_reason = 8;
    u.loops["d"]->orig_loop->vector_reason = 20;
    origloop_new_record()->vector_reason = 3;  // merged away: counted in the total only
  }
  listing_settings settings_;
  listing_file file_;
};

TEST_F(LoopSummary, CountsInTheirOrder) {
  four_loops();
  list_loop_summary(file_.unit());
  EXPECT_EQ(file_.text(), "\f\n" + line_at({{2, title40_version()}}) + "\n" +
                              line_at({{51, "sieve"}, {75, "Optimization Summary"}, {96, date_time()},
                                       {123, page_text(1)}}) +
                              "\n\n\n\n" + count_line(5, " loops total") + "\n\n" +
                              count_line(1, " loops vectorized") + "\n" + count_line(1, " loops concurrentized") +
                              "\n" + count_line(1, " ") + "\n" + count_line(1, " with inner loop") + "\n");
  const loop_summary_counts& k = loop_summary_last_counts();
  EXPECT_EQ(k.not_present, 1);
  EXPECT_EQ(k.reasons[3], 0);
}

TEST_F(LoopSummary, NothingWithoutLoopsOrWithoutThePasses) {
  build_unit("x = 1\n");
  list_loop_summary(file_.unit());
  four_loops();
  switch_block.vector_mode = 0;
  switch_block.concurrent_mode = 0;
  list_loop_summary(file_.unit());
  EXPECT_EQ(loop_summary_last_counts().concurrentized, 1);  // counted, not written
  EXPECT_EQ(file_.text(), "");
}

TEST_F(LoopSummary, ReasonTextsAndTheUpperCasing) {
  int32_t& unit = file_.unit();
  loop_summary_reason_text(36, unit);
  loop_summary_reason_text(44, unit);
  loop_summary_reason_text(45, unit);
  loop_summary_reason_text(40, unit);
  EXPECT_EQ(file_.text(), " this loop has is triangular  " + std::string(6, ' ') +
                              " loop contains at least one non-vectorizable subscripted-subscript.\n");
  loop_summary_upper_three("abcd", 4);
  EXPECT_EQ(std::string(loop_summary_upper_buffer(), 3), "ABC");
  loop_summary_upper_three("x", 1);
  EXPECT_EQ(std::string(loop_summary_upper_buffer(), 3), "X  ");
}

}  // namespace
}  // namespace lor::test
