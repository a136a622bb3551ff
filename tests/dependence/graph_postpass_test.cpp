// The per-loop post-pass: same-element updates, reduction recognition and the region flag that
// rules out carried dependences.
#include "dependence/graph_postpass.hpp"

#include <gtest/gtest.h>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/direction_words.hpp"
#include "dependence/index_expressions.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/stmtutil.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"

namespace lor::test {
namespace {

// Index expressions as the linear-form builder hangs them: a loop index term at its level, or a
// constant at level -1.
class PostPass : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    // ReductionRecognitionMarksNoArcYet ends with a switch turned off, so each test starts from
    // reset switches instead of what the last one left.
    switch_block_reset();
    indexexpr_pool_init();
  }
  Index_Expression* index_term(block_record* loop) { return index_loop_term(loop); }
  Index_Expression* constant_term(int32_t value) { return index_constant(value); }
  // Hangs the index expressions on the subscripts of the statement's two sides.
  void hang(statement_record* s, Index_Expression* target, Index_Expression* value) {
    expression_node* e = s->stmt_expression;
    indexexpr_hang(e->left_node(), target);
    // The value's subscript may sit below other nodes, so the walk goes down left operands to the
    // first one. A value with none leaves v null, so only statements with a subscript there are
    // passed in.
    expression_node* v = e->right_node();
    while (v != nullptr && v->type_of_operation != op_subscript) v = v->left_node();
    indexexpr_hang(v, value);
  }
};

TEST_F(PostPass, SameElementUpdates) {
  ir_unit u = build_unit(
      "@do do i = 1, n\n@upd a(i) = a(i)\n@shift a(i) = a(i + 1)\n@const a(i) = a(3)\n@other a(i) = b(i)\n"
      "@scalar x = x\n@mem s.f = s.f\n@mem2 s.f = s.g\nenddo");
  block_record* loop = u["do"]->block;
  hang(u["upd"], index_term(loop), index_term(loop));
  // The value side becomes i + 1 against a target of i, the same loop term with a different
  // constant.
  Index_Expression* i_plus_1 = index_sum(index_term(loop), constant_term(1));
  hang(u["shift"], index_term(loop), i_plus_1);
  hang(u["const"], index_term(loop), constant_term(3));
  // Both sides get equal forms here, so only the base symbols a and b can make the answer false.
  hang(u["other"], index_term(loop), index_term(loop));
  struct row {
    const char* tag;
    bool same;
  };
  // The table expects a constant subscript on the value side to count as the same element, a(i)
  // against a(3). A plain scalar does not count, while a member reference does if both sides name
  // the same member.
  const row rows[] = {{"upd", true}, {"shift", false}, {"const", true}, {"other", false}, {"scalar", false},
                    {"mem", true},   {"mem2", false}};
  for (const row& r : rows) EXPECT_EQ(dep_is_same_element_update(u[r.tag]->stmt_expression), r.same) << r.tag;
  // The depth comes back through the second argument: a(i) has one subscript, so the base is a and
  // the depth 1.
  int32_t depth = 0;
  EXPECT_EQ(dep_reference_base_and_depth(u["upd"]->stmt_expression->left_node(), depth), u.symbol("a"));
  EXPECT_EQ(depth, 1);
}

class PostPassArcs : public PostPass {
 protected:
  void SetUp() override {
    // The base step must come first: it starts the IR that build_unit fills and the pool that the
    // index terms come from.
    PostPass::SetUp();
    u = build_unit("@do do i = 1, n\n@upd a(i) = a(i)\n@use y = a(i)\nenddo");
    loop = u["do"]->block;
    hang(u["upd"], index_term(loop), index_term(loop));
    g = std::make_unique<fixture_graph>(loop);
    upd = fixture_graph::item(u["upd"]);
    use = fixture_graph::item(u["use"]);
  }
  ir_unit u;
  block_record* loop = nullptr;
  std::unique_ptr<fixture_graph> g;
  int32_t upd = 0;
  int32_t use = 0;
};

// Breaking sets a state bit and leaves the arc in its item's list, so tests can still inspect it.
bool broken(const dependence_arc* a) { return (a->kind_state & dep_state_broken) != 0; }

TEST_F(PostPassArcs, SelfArcsOfAnUpdateAreBroken) {
  dependence_arc* anti = g->arc(upd, upd, dep_kind_anti, eq(1) | 1);
  dependence_arc* flow = g->arc(upd, upd, dep_kind_flow, lt(1));
  // This arc carries the updated value to another statement, so it must survive while both self
  // arcs are broken.
  dependence_arc* to_use = g->arc(upd, use, dep_kind_flow, eq(1) | 1);
  dep_graph_postpass();
  EXPECT_TRUE(broken(flow));
  EXPECT_TRUE(broken(anti));
  EXPECT_FALSE(broken(to_use));
}

TEST_F(PostPassArcs, WalksThatStopBreakNothing) {
  struct row {
    const char* what;
    std::vector<std::pair<int32_t, std::uint32_t>> arcs;  // (sink: 0 self, 1 the use; kind)
    bool flow_broken;
  };
  const row rows[] = {
      {"an output arc to another item", {{0, dep_kind_flow}, {0, dep_kind_anti}, {1, dep_kind_output}}, false},
      {"two self flow arcs", {{0, dep_kind_flow}, {0, dep_kind_flow}}, false},
      {"a self flow arc alone", {{0, dep_kind_flow}}, true},
  };
  for (const row& r : rows) {
    // Every row gets a fresh graph over the same loop, and the item numbers taken in SetUp are
    // used again for it.
    g = std::make_unique<fixture_graph>(loop);
    dependence_arc* first_flow = nullptr;
    for (const auto& [sink, kind] : r.arcs) {
      dependence_arc* a = g->arc(upd, sink == 0 ? upd : use, kind, lt(1));
      if (kind == dep_kind_flow && first_flow == nullptr) first_flow = a;
    }
    // The step is called directly, so no other part of the post-pass can affect the result.
    dep_break_element_update_arcs();
    int32_t broken_count = 0;
    for (const dependence_arc* a = dep_item(upd)->dependences_from; a != nullptr; a = a->next_out)
      broken_count += broken(a) ? 1 : 0;
    EXPECT_EQ(broken(first_flow), r.flow_broken) << r.what;
    // The count covers the arcs that first_flow does not, such as the second self flow arc or the
    // anti arc.
    EXPECT_EQ(broken_count, r.flow_broken ? 1 : 0) << r.what;
  }
}

TEST_F(PostPassArcs, TheRegionFlagBreaksCarriedArcs) {
  loop->block_flags3 |= block_flag3_break_carried;
  dependence_arc* carried = g->arc(use, upd, dep_kind_anti, lt(1));
  // This arc holds both a carried and a same-iteration direction. It loses lt(1), keeps eq(1) | 1
  // and stays unbroken, whereas the arc with lt(1) alone is broken.
  dependence_arc* both = g->arc(upd, use, dep_kind_flow, lt(1) | eq(1) | 1);
  dependence_arc* reduction = g->arc(use, use, dep_kind_output, lt(1));
  // The reduction mark exempts an arc from the flag: its carried direction stays as it was.
  reduction->kind_state |= dep_state_reduction;
  dep_graph_postpass();
  EXPECT_TRUE(broken(carried));
  EXPECT_FALSE(broken(both));
  EXPECT_EQ(both->directions, eq(1) | 1u);
  EXPECT_FALSE(broken(reduction));
  EXPECT_EQ(reduction->directions, lt(1));
}

// A use whose only self arc is a flow arc updates nothing: recognition marks none of its arcs, and
// with the switch off it does not run.
TEST_F(PostPassArcs, ReductionRecognitionMarksNoArcYet) {
  dependence_arc* a = g->arc(use, use, dep_kind_flow, lt(1));
  for (std::uint8_t on : {1, 0}) {
    switch_block.reduction_switch = on;
    dep_graph_postpass();
    EXPECT_EQ(a->kind_state & dep_state_reduction, 0u);
  }
}

}  // namespace
}  // namespace lor::test
