// IF/ENDIF matching: nested pairs, a logical IF inside a block IF, lookups of statements that are
// not paired, and the two internal errors.
#include "restructure/iflist.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ir/stmtutil.hpp"
#include "support/ir_builder.hpp"

namespace lor::test {
namespace {

// The tests run the IF matching over small units written in a line notation and ask for pairs in
// both directions. A name such as "@i" marks a statement, and unit_["i"] gives it back after the
// build. Each test starts a new IR and builds its unit before matching. The last two corrupt a
// statement kind after the build to bring about an internal error.
class iflist_test : public ::testing::Test {
 protected:
  void SetUp() override { start_ir(); }
  ir_unit unit_;
};

TEST_F(iflist_test, NestedBlockIfsPairInnerWithInner) {
  unit_ = build_unit(
      "@o if (x > 0) then\n"
      "@i if (y > 0) then\n"
      "z = 1\n"
      "@ie endif\n"
      "@oe endif\n");
  iflist_module_init();
  EXPECT_TRUE(iflist_initialised());
  EXPECT_EQ(iflist_matching_end_if(unit_["i"]), unit_["ie"]);
  EXPECT_EQ(iflist_matching_if(unit_["ie"]), unit_["i"]);
  EXPECT_EQ(iflist_matching_end_if(unit_["o"]), unit_["oe"]);
  EXPECT_EQ(iflist_matching_if(unit_["oe"]), unit_["o"]);
  // Null here means that no IF is still waiting for a closer once the balanced unit has been
  // walked.
  EXPECT_EQ(iflist_list_end(), nullptr);
  iflist_free();
  EXPECT_EQ(iflist_matching_end_if(unit_["i"]), nullptr);
}

TEST_F(iflist_test, ALogicalIfInsideABlockIfPairsWithItsOwnCloser) {
  unit_ = build_unit(
      "@o if (x > 0) then\n"
      "@l if (y > 0) z = 1\n"
      "@oe endif\n");
  EXPECT_EQ(iflist_build(), nullptr);
  // The text gives the logical IF no closer; the built unit has one right after z = 1, hence two
  // lexical steps from the IF.
  statement_record* closer = unit_["l"]->lexical_succ->lexical_succ;
  ASSERT_EQ(closer->type_of_statement, stmt_kind_end_logical_if);
  EXPECT_EQ(iflist_matching_end_if(unit_["l"]), closer);
  EXPECT_EQ(iflist_matching_if(closer), unit_["l"]);
  EXPECT_EQ(iflist_matching_end_if(unit_["o"]), unit_["oe"]);
}

TEST_F(iflist_test, StatementsWithoutPairsAnswerNil) {
  unit_ = build_unit("@a x = 1\n@i if (y > 0) then\nz = 1\n@e endif\n");
  iflist_build();
  EXPECT_EQ(iflist_matching_end_if(unit_["a"]), nullptr);
  EXPECT_EQ(iflist_matching_if(unit_["a"]), nullptr);
  EXPECT_EQ(iflist_matching_end_if(nullptr), nullptr);
}

// The texts are message parameters, which keep their first 30 characters.
TEST_F(iflist_test, AnExtraCloserIsAnInternalError) {
  unit_ = build_unit("@a x = 1\n@i if (y > 0) then\nz = 1\n@e endif\n");
  // This puts a closer in front of the first IF, so there is nothing to match it with.
  unit_["a"]->type_of_statement = stmt_kind_end_if;
  expect_internal_error_in_ir("endif encountered with empty s", [] { iflist_build(); });
  // With the list reset, even a genuine END IF has no IF to pop.
  iflist_module_reset();
  expect_internal_error_in_ir("endif encountered with empty s", [this] { iflist_pop_match(unit_["e"]); });
}

TEST_F(iflist_test, AnUnclosedIfIsAnInternalError) {
  unit_ = build_unit("@i if (y > 0) then\nz = 1\n@e endif\n");
  unit_["e"]->type_of_statement = stmt_kind_continue;
  expect_internal_error_in_ir("more IFs than ENDIFs in progra", [] { iflist_module_init(); });
}

}  // namespace
}  // namespace lor::test
