// IF matching: the statement after the matching END IF, the comparison of two branch bodies
// (equal only when both end together), and the block IF whose branches are equal.
#include "ir_analysis/if_match.hpp"

#include <gtest/gtest.h>

#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"

namespace lor {
namespace {

class IfMatch : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_ir();
    if_match_module_init();
  }
};


TEST_F(IfMatch, TheStatementAfterTheInnermostEndIf) {
  test::ir_unit u = test::build_unit(R"(
    if (c) then
      @in x = 1
      if (d) then
        @deep y = 1
      endif
      @after z = 1
    endif
    @out w = 1
  )");
  EXPECT_EQ(stmt_after_matching_endif(u["deep"]), u["after"]);
  EXPECT_EQ(stmt_after_matching_endif(u["in"]), u["out"]);
  EXPECT_EQ(stmt_after_matching_endif(u["after"]), u["out"]);
  EXPECT_EQ(stmt_after_matching_endif(u["out"]), nullptr);
}

// THEN body from @x to the ELSE, ELSE body from @y to the END IF; the closing statements are not
// compared.
TEST_F(IfMatch, BranchBodiesAreEqualOnlyWhenBothEndTogether) {
  struct row {
    const char* then_part;
    const char* else_part;
    bool equal;
  };
  const row rows[] = {
      {"x = 1\ny = a(i)", "x = 1\ny = a(i)", true},
      {"x = 1\nnull\ny = 2", "x = 1\ny = 2\nnull", true},  // null statements do not count
      {"x = 1", "x = 1\ny = 2", false},                    // a prefix of the other
      {"x = 1\ny = 2", "x = 1", false},
      {"x = 1", "x = 2", false},
      {"x = 1", "goto 10", false},
      {"null", "null\nnull", true},
  };
  for (const row& r : rows) {
    test::start_ir();
    test::ir_unit u = test::build_unit(std::string("@if if (c) then\n@x ") + r.then_part + "\n@else else\n@y " +
                                       r.else_part + "\n@end endif\n10:");
    block_record* x = add_block(block_kind_box, u["x"], u["else"]);
    block_record* y = add_block(block_kind_box, u["y"], u["end"]);
    EXPECT_EQ(stmt_ranges_equal(x, y), r.equal) << r.then_part << " | " << r.else_part;
    EXPECT_EQ(stmt_ranges_equal(y, x), r.equal) << r.else_part << " | " << r.then_part;
    // The IF whose test could go is found only for equal branches.
    x->block_flags |= block_flag_two_version;
    y->block_flags |= block_flag_two_version;
    u["if"]->stmt_flags |= stmt_flag_branches_comparable;
    EXPECT_EQ(block_if_with_equal_branches(x), r.equal ? u["if"] : nullptr) << r.then_part << " | " << r.else_part;
    block_find_equal_if_ranges(current_unit_globals.root_block);
    EXPECT_IR_CONSISTENT();
  }
}

TEST_F(IfMatch, OnlyMarkedIfsWithMarkedBranchesQualify) {
  test::ir_unit u = test::build_unit("@if if (c) then\n@x x = 1\n@else else\n@y x = 1\n@end endif");
  block_record* x = add_block(block_kind_box, u["x"], u["else"]);
  block_record* y = add_block(block_kind_box, u["y"], u["end"]);
  x->block_flags |= block_flag_two_version;
  y->block_flags |= block_flag_two_version;
  EXPECT_EQ(block_if_with_equal_branches(x), nullptr);  // the IF lacks the mark
  u["if"]->stmt_flags |= stmt_flag_branches_comparable;
  EXPECT_EQ(block_if_with_equal_branches(x), u["if"]);
  y->block_flags &= ~block_flag_two_version;
  EXPECT_EQ(block_if_with_equal_branches(x), nullptr);
  EXPECT_EQ(block_if_with_equal_branches(y), nullptr);  // no next sibling
}

}  // namespace
}  // namespace lor
