// IF reconnection of laid-out nests: IFs whose statements a split spread over two loops are
// removed, their conditions move onto the statements (shared, copied or through a logical
// temporary), and the mode pass encloses the runs in new IFs with combined probabilities.
#include "restructure/reconnectifs.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "messages/notation.hpp"
#include "restructure/ifreform.hpp"
#include "restructure/unitfinish.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"
#include "support/message_setup.hpp"
#include "support/region_fixture.hpp"

namespace lor::test {
namespace {


std::string kinds() {
  std::string out;
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    if (!out.empty()) out += " ";
    if (s->type_of_statement == stmt_kind_start_temporaries) out += "starttemps";
    else if (s->type_of_statement == stmt_kind_stop_temporaries) out += "stoptemps";
    else out += ir_kind_name(s->type_of_statement);
  }
  return out;
}

// The IF statements (12, 17) in lexical order.
std::vector<statement_record*> ifs() {
  std::vector<statement_record*> out;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_logical_if || s->type_of_statement == stmt_kind_block_if) out.push_back(s);
  return out;
}

class reconnectifs_test : public ::testing::Test {
 protected:
  void SetUp() override {
    start_messages();
    start_ir();
    notation_reset();
  }
  void build(const std::string& text) {
    builder_options o;
    o.loop_block_kind = block_kind_wrapped_loop;
    unit_ = build_unit(text, o);
  }
  // The loop tagged @i laid out in two pieces, first..mid and rest..last, and finished.
  void split_and_finish(const std::string& first, const std::string& mid, const std::string& rest,
                        const std::string& last) {
    // The layout owns the region records: it lives as long as the test reads them.
    layout_ = std::make_unique<region_layout>(unit_.loops.at("i"));
    region_layout& layout = *layout_;
    layout.add(layout.root(), unit_[first], unit_[mid]);
    layout.add(layout.root(), unit_[rest], unit_[last]);
    block_record* out = nullptr;
    unit_finish_lowered(layout.root(), layout.first(), out, false);
    EXPECT_IR_CONSISTENT();
    regions_ = layout.first();
  }
  ir_unit unit_;
  std::unique_ptr<region_layout> layout_;
  fullmake_region_record* regions_ = nullptr;
};

TEST_F(reconnectifs_test, AnIfWithOneGovernedStatementSharesItsConditionWithTheGuard) {
  build("@i do i = 1, n\n  @f if (x > 0) then\n    @a a(i) = i\n  endif\n  @b b(i) = i\nenddo\n");
  split_and_finish("f", "a", "b", "b");
  // The two pieces of the split loop share one box.
  EXPECT_EQ(kinds(), "source box do null logical-if assign end-logical-if enddo do assign enddo endbox sink");
  const std::vector<statement_record*> made = ifs();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(expr_match(made[0]->stmt_expression, build_expression(unit_, "x > 0"), false, false, false, false, false,
                       false),
            0);
  EXPECT_EQ(unit_["a"]->stmt_expression->type_of_operation, op_assign);
  EXPECT_EQ(queued_messages(), (std::vector<int32_t>{100165, 100165}));
}

TEST_F(reconnectifs_test, AVaryingConditionOverTwoLoopsIsStoredInALogicalTemporary) {
  build("@i do i = 1, 10\n  @f if (x > i) then\n    @a a(i) = i\n    @b b(i) = i\n  @e endif\nenddo\n");
  split_and_finish("f", "a", "b", "e");
  EXPECT_EQ(kinds(),
            "source starttemps box do null assign logical-if assign end-logical-if enddo do logical-if assign "
            "end-logical-if enddo endbox stoptemps sink")
      << ir_dump();
  // The IF became the store into the temporary's element, indexed by the loop's iteration + 1.
  const expression_node* store = unit_["f"]->stmt_expression;
  ASSERT_EQ(store->type_of_operation, op_assign);
  const expression_node* element = store->left_node();
  ASSERT_EQ(element->type_of_operation, op_subscript);
  EXPECT_EQ(element->left_node()->type_of_operation, op_ref_def);
  EXPECT_EQ(element->right_node()->type_of_operation, op_add);
  EXPECT_EQ(element->right_node()->left_node()->type_of_operation, op_loop_index);
  const symbol_record* temp = sym_fetch(element->left_node()->right_value());
  EXPECT_EQ(temp->type, 9);
  EXPECT_EQ(temp->rank, 1);
  // Declared to cover its subscripts 1 .. 10 (C arrays start at 0).
  EXPECT_EQ(ctype_of_symbol(temp->number, false)->kind, ctype_array);
  EXPECT_EQ(ctype_of_symbol(temp->number, false)->tag_or_count, 11);
  EXPECT_NE(unit_["f"]->stmt_flags & stmt_flag_writes_temporary, 0u);
  // Both loops test the element; the loop's placeholder names its own new block.
  const std::vector<statement_record*> made = ifs();
  ASSERT_EQ(made.size(), 2u);
  for (const statement_record* m : made) {
    const expression_node* test = m->stmt_expression;
    ASSERT_EQ(test->type_of_operation, op_subscript) << ir_dump();
    EXPECT_EQ(test->left_node()->right_value(), temp->number);
    EXPECT_EQ(test->right_node()->left_node()->left_block(), m->block->block_inner == nullptr ? m->block : nullptr);
  }
  const std::vector<int32_t> messages = queued_messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), 100166), messages.end());
}

TEST_F(reconnectifs_test, AnEmptyThenPartGetsANullStatementAndTheElsePartTheNegation) {
  build("@i do i = 1, n\n  @f if (x > 0) then\n  else\n    @a a(i) = i\n  endif\n  @b b(i) = i\nenddo\n");
  split_and_finish("f", "a", "b", "b");
  // The null statement, the ELSE and the statement make three: a temporary holds the condition.
  EXPECT_EQ(kinds(),
            "source starttemps box do null assign null logical-if assign end-logical-if enddo do assign enddo endbox "
            "stoptemps sink");
  const std::vector<statement_record*> made = ifs();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]->stmt_expression->type_of_operation, op_not);
}

TEST_F(reconnectifs_test, ARegionLeftWithOnlyTheRemovedIfProducesNoLoop) {
  build("@i do i = 1, n\n  @f if (x > 0) then\n    @a a(i) = i\n  @e endif\nenddo\n");
  split_and_finish("f", "f", "a", "e");
  EXPECT_NE(regions_->flags & region_flag_empty, 0u);
  // The null statement that stood before the IF stays where the empty region was.
  EXPECT_EQ(kinds(), "source null do logical-if assign end-logical-if enddo sink");
}

struct probability_case {
  int32_t combined;
  int32_t p;
  int32_t result;
};

TEST(reconnectifs_probability, KnownAndUnknownProbabilitiesCombine) {
  const probability_case cases[] = {
      {50, 40, 20}, {-1, 60, 30}, {60, -1, -1}, {-1, 101, -1}, {100, 100, 100}, {0, 70, 0},
  };
  for (const probability_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.combined) + " " + std::to_string(c.p));
    EXPECT_EQ(reconnectifs_combine_probability(c.combined, c.p), c.result);
  }
}

TEST_F(reconnectifs_test, NestedSplitIfsGiveOneIfWithTheCombinedProbability) {
  const struct {
    int32_t outer;
    int32_t inner;
    int32_t made;
  } cases[] = {{50, 40, 20}, {60, -1, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.made);
    SetUp();
    build("@i do i = 1, n\n  @o if (x > 0) then\n    @n if (y > 0) then\n      @a a(i) = i\n    endif\n  endif\n"
          "  @b b(i) = i\nenddo\n");
    unit_["o"]->aux_word2 = c.outer;
    unit_["n"]->aux_word2 = c.inner;
    split_and_finish("o", "a", "b", "b");
    const std::vector<statement_record*> made = ifs();
    ASSERT_EQ(made.size(), 1u) << kinds();
    EXPECT_EQ(made[0]->aux_word2, c.made);
    EXPECT_EQ(made[0]->stmt_expression->type_of_operation, op_and);
  }
}

TEST_F(reconnectifs_test, ModePassEnclosesConsecutiveEqualGuardsInOneIf) {
  build("@i do i = 1, n\n  @f if (x > 0) then\n    @a a(i) = i\n    @b b(i) = i\n  endif\n  @c c(i) = i\nenddo\n");
  split_and_finish("f", "b", "c", "c");
  // x > 0 is written in the nest as far as anything knows: a temporary holds it.
  EXPECT_EQ(kinds(),
            "source starttemps box do null assign if assign assign endif enddo do assign enddo endbox stoptemps sink");
}

}  // namespace
}  // namespace lor::test

namespace lor::test {
namespace {

TEST_F(reconnectifs_test, AnInnerLoopUnderTheOuterGuardTestsOnlyItsExtraCondition) {
  build("@i do i = 1, n\n  @f if (x > 0) then\n    @a a(i) = i\n    @j do j = 1, n\n      @g if (y > 0) then\n"
        "        @b b(j) = j\n      endif\n    enddo\n  endif\n  @c c(i) = i\nenddo\n");
  region_layout layout(unit_.loops.at("i"));
  fullmake_region_record* one = layout.add(layout.root(), unit_["f"], unit_["b"]);
  layout.add(unit_.loops.at("j"), unit_["g"], unit_["b"], one);
  layout.add(layout.root(), unit_["c"], unit_["c"]);
  block_record* out = nullptr;
  unit_finish_lowered(layout.root(), layout.first(), out, false);
  EXPECT_IR_CONSISTENT();
  // The inner loop's statement is tested for y > 0 alone, inside the run that tests the outer
  // condition's temporary.
  const statement_record* b_if = unit_["b"]->lexical_pred;
  ASSERT_TRUE(b_if->type_of_statement == stmt_kind_logical_if || b_if->type_of_statement == stmt_kind_block_if)
      << kinds();
  EXPECT_EQ(expr_match(b_if->stmt_expression, build_expression(unit_, "y > 0"), false, false, false, false, false,
                       false),
            0)
      << ir_dump();
}

}  // namespace
}  // namespace lor::test
