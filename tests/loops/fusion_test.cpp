// Loop fusion, run: random runs of two or three adjacent loops with accesses a(i + d) (d in -2..2,
// shared and distinct arrays, equal and shifted bounds) and now and then a scalar x are
// interpreted over trips 0, 1, 2, 3 and 6 before and after the pass. Every run the pass fuses
// must leave the arrays and x as the original does and keep
// the order of every pair of accesses to one element where one is a write (the access-trace
// checker); this pins the direction convention of the arcs between sibling loops. Direct cases:
// the loops that never fuse, DOALL loops back in DOALL form, the reference sets.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dependence/arc_builder.hpp"
#include "dependence/graph_build.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/checkblocks.hpp"
#include "support/access_trace.hpp"
#include "support/child_process.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"
#include "support/ir_interpreter.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {

int32_t count_loops() {
  int32_t n = 0;
  blocks_walk_preorder(current_unit_globals.root_block, [&](block_record* b) {
    if (block_kind_is_do_loop(b->block_kind)) ++n;
  });
  return n;
}

ir_unit build_fusion_unit(const std::string& text, int32_t kind = block_kind_wrapped_loop) {
  start_ir();
  start_messages();
  dep_graph_module_init();
  arc_builder_reset();
  builder_options options;
  options.loop_block_kind = kind;
  options.feature_flags = feature_scalaropt_1 | feature_scalaropt_2;
  ir_unit unit = build_unit(text, options);
  for (const auto& [tag, loop] : unit.loops) {
    loop->block_flags |= block_flag_fuse;
    loop->arc_limit = -1;
  }
  for (const auto& [name, symbol] : unit.variables) sym_fetch(symbol)->level = 1;
  return unit;
}

std::string element_access(std::mt19937& random, const char* index) {
  const char* arrays[] = {"a", "b", "c"};
  const int32_t d = std::uniform_int_distribution<int32_t>(-2, 2)(random);
  const std::string name = arrays[std::uniform_int_distribution<int32_t>(0, 2)(random)];
  return name + "(" + index + (d == 0 ? "" : d > 0 ? " + " + std::to_string(d) : " - " + std::to_string(-d)) + ")";
}

TEST(LoopFusion, FusedRunsKeepTheArraysAndTheAccessOrder) {
  std::mt19937 random(20261217);
  int32_t fused_runs = 0;
  for (int32_t c = 0; c < 40; ++c) {
    const int32_t loops = std::uniform_int_distribution<int32_t>(2, 3)(random);
    std::string text;
    const char* indices[] = {"i", "j", "k"};
    for (int32_t l = 0; l < loops; ++l) {
      const bool shifted = std::uniform_int_distribution<int32_t>(0, 3)(random) == 0;
      const std::string x = indices[l];
      text += "@d" + std::to_string(l) + " do " + x + (shifted ? " = 1, n + 1\n" : " = 0, n\n");
      const int32_t statements = std::uniform_int_distribution<int32_t>(1, 2)(random);
      for (int32_t s = 0; s < statements; ++s) {
        // Now and then a scalar carries a value from one loop to the next.
        const int32_t form = std::uniform_int_distribution<int32_t>(0, 7)(random);
        const std::string target = form == 0 ? "x" : element_access(random, x.c_str());
        const std::string first = form == 1 ? "x" : element_access(random, x.c_str());
        text += target + " = " + first + " + " + element_access(random, x.c_str()) + "\n";
      }
      text += "enddo\n";
    }
    SCOPED_TRACE(text);
    ir_unit unit = build_fusion_unit(text);
    // The final index values are checked by the programs of the e2e test (their MAX is beyond
    // the interpreter).
    for (const auto& [tag, loop] : unit.loops) loop->block_flags2 |= block_flag2_no_final_index;
    std::vector<interp_inputs> inputs;
    for (int64_t n : {-1, 0, 1, 2, 5}) {
      interp_inputs in;
      in.scalars[unit.symbol("n")] = n;
      if (unit.variables.count("x") != 0) in.scalars[unit.symbol("x")] = 11;
      for (const char* a : {"a", "b", "c"})
        if (unit.variables.count(a) != 0)
          for (int64_t e = -3; e <= 9; ++e) in.arrays[unit.symbol(a)][{e}] = e * 7 + a[0];
      inputs.push_back(in);
    }
    std::vector<interp_result> before(inputs.size());
    std::vector<access_trace> traces;
    for (std::size_t k = 0; k < inputs.size(); ++k) traces.push_back(access_trace_run(inputs[k], before[k]));
    const std::string original = ir_dump();
    fusion_phase();
    EXPECT_IR_CONSISTENT();
    if (count_loops() < loops) ++fused_runs;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      interp_result after;
      const access_trace trace = access_trace_run(inputs[k], after);
      ASSERT_EQ(after.end, interp_end::returned) << after.why << "\n" << ir_dump();
      EXPECT_EQ(before[k].arrays, after.arrays) << original << "\nafter:\n" << ir_dump();
      if (unit.variables.count("x") != 0) {
        EXPECT_EQ(before[k].scalars.at(unit.symbol("x")), after.scalars.at(unit.symbol("x"))) << ir_dump();
      }
      EXPECT_EQ(access_trace_compare(traces[k], trace), "") << original << "\nafter:\n" << ir_dump();
      if (::testing::Test::HasFailure()) return;
    }
  }
  // The runs must not all stay apart.
  EXPECT_GT(fused_runs, 6);
}

// A loop with a call, a jump, I/O or a dereference never fuses; the option off for one loop keeps
// them apart, and so does a differing per-loop option word.
TEST(LoopFusion, LoopsThatNeverFuse) {
  const struct {
    const char* name;
    const char* first_body;
  } cases[] = {
      {"a call", "call f(i)\n"},
      {"a jump out", "if (a(i) > 3) goto 10\n"},
      {"I/O", "write a(i)\n"},
      {"a dereference", "pointer p\nx = *p\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build_fusion_unit(std::string("@d do i = 1, n\n") + c.first_body + "a(i) = 1\nenddo\n@e do j = 1, n\nb(j) = a(j)\nenddo\n10 continue\n");
    const std::string original = ir_dump();
    fusion_phase();
    EXPECT_EQ(ir_dump(), original);
  }
  for (int32_t variant = 0; variant < 2; ++variant) {
    ir_unit unit = build_fusion_unit("@d do i = 1, n\na(i) = 1\nenddo\n@e do j = 1, n\nb(j) = a(j)\nenddo\n");
    if (variant == 0) unit.loops.at("e")->block_flags &= ~block_flag_fuse;
    if (variant == 1) unit.loops.at("e")->unroll = 3;
    const std::string original = ir_dump();
    fusion_phase();
    EXPECT_EQ(ir_dump(), original) << variant;
  }
}

// The two loops of the example become one loop on a new index, with 80345 on both DO statements
// and 60001 on the surviving one.
TEST(LoopFusion, TwoLoopsBecomeOneOnANewIndex) {
  ir_unit unit = build_fusion_unit("@d do i = 0, n\na(i) = i\nenddo\nnull\n@e do j = 0, n\nb(j) = a(j)\nenddo\n");
  const int32_t i = unit.symbol("i"), j = unit.symbol("j");
  fusion_phase();
  EXPECT_IR_CONSISTENT();
  ASSERT_EQ(count_loops(), 1) << ir_dump();
  statement_record* head = unit["d"];
  const int32_t index = head->stmt_expression->left_node()->right_value();
  EXPECT_NE(index, i);
  EXPECT_NE(index, j);
  int32_t fused = 0;
  for (int32_t m : queued_messages()) fused += m == 80345 ? 1 : 0;
  EXPECT_EQ(fused, 2);
  EXPECT_EQ(msg_class_count(6), 1);
  // The indices are needed after the loops (no symbol sets tell otherwise): i gets its final
  // value, then j, of the same bounds, takes i.
  statement_record* after_i = head->block->block_last->lexical_succ;
  statement_record* after_j = after_i->lexical_succ;
  EXPECT_EQ(after_i->stmt_expression->left_node()->right_value(), i) << ir_dump();
  EXPECT_EQ(after_j->stmt_expression->left_node()->right_value(), j);
  EXPECT_EQ(after_j->stmt_expression->right_node()->right_value(), i);
  for (statement_record* s = head; s != head->block->block_last; s = s->lexical_succ)
    if (s->stmt_expression != nullptr) {
      EXPECT_FALSE(expr_references_symbol(i, s->stmt_expression)) << ir_dump();
      EXPECT_FALSE(expr_references_symbol(j, s->stmt_expression)) << ir_dump();
    }
}

// Adjacency: nothing but CONTINUE, null and temporaries brackets between the loops.
TEST(LoopFusion, AdjacentLoops) {
  const struct {
    const char* between;
    bool adjacent;
  } cases[] = {
      {"", true},
      {"continue\nnull\n", true},
      {"kind 104\ncontinue\n", true},
      {"kind 105\nnull\n", true},
      {"kind 105\ncontinue\nkind 104\n", true},
      {"kind 105\nx = 1\nkind 104\n", false},
      {"kind 104\nkind 105\n", false},
      {"x = 1\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.between);
    ir_unit unit = build_fusion_unit(std::string("@d do i = 1, n\na(i) = 1\nenddo\n") + c.between +
                                     "@e do j = 1, n\nb(j) = a(j)\nenddo\n");
    EXPECT_EQ(loopfusion_adjacent_loops(unit.loops.at("d"), unit.loops.at("e")), c.adjacent) << ir_dump();
    fusion_phase();
    EXPECT_IR_CONSISTENT();
    EXPECT_EQ(count_loops(), c.adjacent ? 1 : 2) << ir_dump();
  }
}

// After a fusion a box holding a single chain is dissolved; a unit without fusion keeps its boxes.
TEST(LoopFusion, SingleBoxesDissolveAfterAFusion) {
  for (bool fuse : {true, false}) {
    ir_unit unit = build_fusion_unit("box\n@d do i = 1, n\na(i) = 1\nenddo\n@e do j = 1, n\nb(j) = a(j)\nenddo\nendbox\n");
    if (!fuse) unit.loops.at("e")->block_flags &= ~block_flag_fuse;
    fusion_phase();
    EXPECT_IR_CONSISTENT();
    int32_t boxes = 0;
    blocks_walk_preorder(current_unit_globals.root_block, [&](block_record* b) { boxes += b->block_kind == block_kind_box; });
    EXPECT_EQ(boxes, fuse ? 0 : 1) << ir_dump();
    EXPECT_EQ(count_loops(), fuse ? 1 : 2);
  }
}

// A group whose first loop holds a nest 10 levels deep stays apart; 9 levels fit the window.
TEST(LoopFusion, NestsDeeperThanTheWindowStayApart) {
  for (int32_t depth : {9, 10}) {
    std::string text = "@d do i = 1, n\n";
    for (int32_t l = 1; l <= depth; ++l) text += "do k" + std::to_string(l) + " = 1, n\n";
    text += "a(i) = a(i) + 1\n";
    for (int32_t l = 1; l <= depth; ++l) text += "enddo\n";
    text += "enddo\n@e do j = 1, n\nb(j) = 1\nenddo\n";
    build_fusion_unit(text);
    fusion_phase();
    EXPECT_IR_CONSISTENT();
    EXPECT_EQ(current_unit_globals.root_block->block_inner->block_next != nullptr, depth == 10) << depth;
  }
}

// A DO statement without an index cell stops the run.
TEST(LoopFusion, ADoWithoutAnIndexCellStops) {
  ir_unit unit = build_fusion_unit("@d do i = 1, n\na(i) = 1\nenddo\n");
  statement_record* head = unit["d"];
  head->stmt_expression = head->stmt_expression->right_node();
  const child_result c = run_in_child([head] { loopfusion_index_symbol(head); });
  EXPECT_NE(c.status, 0);
  EXPECT_NE((c.out + c.err).find("No RETURN encountered in function: Loopfusiond1m3i_getindexsymbol"),
            std::string::npos)
      << c.out << c.err;
}

// DOALL loops are back in DOALL form after the pass, whether they fused, stayed apart, or the
// graph could not be built.
TEST(LoopFusion, DoallLoopsGetTheirFormBack) {
  // Variant 1 reads in the second loop what a later iteration of the first wrote; variant 3 writes
  // in the second loop what a later iteration of the first read: a serial fusion keeps that order,
  // but the fused loop would carry it and could not stay concurrent.
  for (int32_t variant = 0; variant < 4; ++variant) {
    SCOPED_TRACE(variant);
    const char* text = variant == 1   ? "@d do i = 1, n\na(i) = 1\nenddo\n@e do j = 1, n\nb(j) = a(j + 1)\nenddo\n"
                       : variant == 3 ? "@d do i = 1, n\nb(i) = a(i + 1)\nenddo\n@e do j = 1, n\na(j) = 1\nenddo\n"
                                      : "@d do i = 1, n\na(i) = 1\nenddo\n@e do j = 1, n\nb(j) = a(j)\nenddo\n";
    ir_unit unit = build_fusion_unit(text, block_kind_wrapped_loop);
    for (const char* tag : {"d", "e"}) block_convert_to_doall(unit.loops.at(tag));
    if (variant == 2) dep_set_arc_step_for_tests([] { return false; });
    fusion_phase();
    dep_set_arc_step_for_tests(nullptr);
    EXPECT_IR_CONSISTENT();
    int32_t doalls = 0;
    blocks_walk_preorder(current_unit_globals.root_block, [&](block_record* b) {
      if (!block_kind_is_do_loop(b->block_kind)) return;
      EXPECT_EQ(b->block_kind, block_kind_doall) << ir_dump();
      EXPECT_EQ(b->block_first->type_of_statement, stmt_kind_doall);
      EXPECT_EQ(b->block_last->type_of_statement, stmt_kind_end_doall);
      EXPECT_EQ(b->scratch1, 0);
      ++doalls;
    });
    EXPECT_EQ(doalls, variant == 0 ? 1 : 2) << ir_dump();
  }
}

// Reference sets: exact lookup by (symbol, expression), equal expressions kept once; a conflict
// resolves the expanded symbol to its origin.
TEST(LoopFusion, ReferenceSets) {
  ir_unit unit = build_fusion_unit("@p x = a(1)\n@q y = a(2)\n");
  const int32_t a = unit.symbol("a"), x = unit.symbol("x");
  expression_node* r1 = unit["p"]->stmt_expression->right_node();
  expression_node* r2 = unit["q"]->stmt_expression->right_node();
  reference_set s;
  refset_insert(s, a, r1);
  refset_insert(s, a, r1);
  refset_insert(s, a, nullptr);
  EXPECT_EQ(s[a].size(), 2u);
  EXPECT_TRUE(refset_lookup(s, a, r1));
  EXPECT_TRUE(refset_lookup(s, a, r2));  // the same structure: subscripts are not compared
  EXPECT_TRUE(refset_lookup(s, a, nullptr));
  EXPECT_FALSE(refset_lookup(s, x, nullptr));
  reference_set t;
  refset_insert(t, x, nullptr);
  EXPECT_FALSE(refset_conflicts(t, s));
  symbol_record* e = sym_new(x, false);
  const int32_t expanded = e->number;
  e->origin = a;
  reference_set u;
  refset_insert(u, expanded, nullptr);
  EXPECT_TRUE(refset_conflicts(u, s));
  refset_free(s);
  refset_free(t);
  refset_free(u);
}

}  // namespace
}  // namespace lor::test
