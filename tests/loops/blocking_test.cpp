// Blocking of a loop nest, run: loops and two-loop nests are interpreted over small trip counts,
// block sizes and steps before and after blocking; every original iteration must run exactly once
// with the same iteration number, the serial form in the original order, and a nest blocked
// around its outer loop in the tiled order computed here.
#include "loops/blocking.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/loop_control.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/operator_tables.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/loop_clauses.hpp"
#include "loops/temputil.hpp"
#include "support/access_trace.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"
#include "support/ir_interpreter.hpp"
#include "support/message_setup.hpp"
#include "support/parse_print_fixture.hpp"
#include "ir/program_units.hpp"
#include "ir/sym_names.hpp"
#include "restructure/finish_run_support.hpp"

namespace lor::test {
namespace {

struct blocked_run {
  interp_result result;
  std::vector<std::pair<int64_t, int64_t>> visits;  // (outer index or strip start, inner index) per body step
};

// Runs the unit; each run of the body statement records the pair of the two symbols' values.
blocked_run run_unit(const ir_unit& unit, const interp_inputs& in, int32_t first, int32_t second) {
  blocked_run r;
  interp_options options;
  const statement_record* body = unit["w"];
  options.on_step = [&](const interp_step& step) {
    if (step.stmt != body) return;
    auto value = [&](int32_t s) {
      auto it = step.scalars->find(s);
      return it != step.scalars->end() ? it->second : -999;
    };
    r.visits.emplace_back(value(first), value(second));
  };
  r.result = ir_interpret(in, options);
  return r;
}

// The symbol of the loop's lower bound (the strip start S or the block index J once blocked).
int32_t lower_symbol(block_record* loop) {
  const expression_node* lower = loop_clause(loop_do_chain(loop), op_do_initial)->left_node();
  return lower->type_of_operation == op_ref_use ? lower->right_value() : 0;
}

ir_unit build_blocking_unit(const std::string& text, bool concurrent, const char* blocked, bool messages = false) {
  start_ir();
  if (messages) start_messages();
  builder_options options;
  options.loop_block_kind = block_kind_wrapped_loop;
  ir_unit unit = build_unit(text, options);
  temputil_module_init();  // the memory-management phases start it and the temporaries pool
  temp_pool_init();
  if (concurrent) block_convert_to_doall(unit.loops.at(blocked));
  return unit;
}

TEST(Blocking, EveryIterationRunsOnceWithItsNumberOverSmallTripsSizesAndSteps) {
  for (bool concurrent : {false, true})
    for (int32_t step : {1, 2, -1})
      for (int32_t b = 2; b <= 5; ++b) {
        const std::string form = std::string(concurrent ? "concurrent" : "serial") + ", step " + std::to_string(step) +
                                 ", B " + std::to_string(b);
        SCOPED_TRACE(form);
        const std::string text = "@L do i = l, u, " + std::to_string(step) +
                                 "\n@w a(i) = a(i) + 1\nc(ci#L) = i\nenddo\n";
        ir_unit unit = build_blocking_unit(text, concurrent, "L");
        // The bounds are inputs: one unit, blocked once, runs every trip count.
        std::vector<interp_inputs> inputs;
        for (int32_t trips = 0; trips <= 12; ++trips) {
          interp_inputs in;
          const int64_t l = step > 0 ? 1 : 20;
          in.scalars[unit.symbol("l")] = l;
          in.scalars[unit.symbol("u")] = l + (trips - 1) * step;
          inputs.push_back(in);
        }
        const int32_t i = unit.symbol("i");
        std::vector<blocked_run> before;
        for (const interp_inputs& in : inputs) before.push_back(run_unit(unit, in, i, i));
        block_record* loop = unit.loops.at("L");
        if (step > 0) loop->block_flags |= block_flag_ascending;  // as the front end marks it
        block_record* cleanup = loop;
        blocking_strip_mine(loop, loop, b, cleanup, nullptr, true, false);
        EXPECT_EQ(cleanup, nullptr);
        EXPECT_IR_CONSISTENT();
        ASSERT_NE(loop->block_outer, unit.unit_block) << "not blocked\n" << ir_dump();
        // The printed test of a loop follows the flag: the serial block loop counts 1..trips up
        // whichever way L runs; the concurrent one runs L's own way.
        const bool block_up = (loop->block_outer->block_flags & block_flag_ascending) != 0;
        EXPECT_EQ(block_up, !concurrent || step > 0);
        EXPECT_EQ((loop->block_flags & block_flag_ascending) != 0, step > 0);
        for (int32_t trips = 0; trips <= 12; ++trips) {
          SCOPED_TRACE("trips " + std::to_string(trips));
          ASSERT_EQ(before[trips].visits.size(), static_cast<size_t>(trips));
          const blocked_run after = run_unit(unit, inputs[trips], i, i);
          ASSERT_EQ(after.result.end, interp_end::returned) << after.result.why << "\n" << ir_dump();
          EXPECT_EQ(after.result.arrays, before[trips].result.arrays) << ir_dump();
          std::vector<std::pair<int64_t, int64_t>> got = after.visits;
          if (concurrent) std::sort(got.begin(), got.end(), [&](auto x, auto y) { return x.first * step < y.first * step; });
          EXPECT_EQ(got, before[trips].visits) << ir_dump();
        }
      }
}

// The order of (j, i) when the inner loop 1..n is cut into strips (the leftover strip first in the
// serial form, last in the concurrent form) and the strips run outside j = 1..m.
std::vector<std::pair<int64_t, int64_t>> tiled_order(int64_t m, int64_t n, int64_t b, bool leftover_first) {
  std::vector<std::pair<int64_t, int64_t>> order;
  int64_t start = 1;
  while (start <= n) {
    const int64_t length = leftover_first && start == 1 ? (n - 1) % b + 1 : std::min(b, n - start + 1);
    for (int64_t j = 1; j <= m; ++j)
      for (int64_t i = start; i < start + length; ++i) order.emplace_back(j, i);
    start += length;
  }
  return order;
}

TEST(Blocking, BlockingTheInnerLoopAroundTheOuterGivesTheTiledOrder) {
  const std::string text = "@N do j = 1, m\n@L do i = 1, n\n@w c(i, j) = c(i, j) + i\nenddo\nenddo\n";
  for (bool concurrent : {false, true})
    for (int32_t b = 2; b <= 5; ++b) {
      SCOPED_TRACE(std::string(concurrent ? "concurrent" : "serial") + ", B " + std::to_string(b));
      ir_unit unit = build_blocking_unit(text, concurrent, "L");
      block_record* inner = unit.loops.at("L");
      block_record* outer = unit.loops.at("N");
      inner->related_block = outer;  // the inner loop's control is invariant out to the outer loop
      const int32_t i = unit.symbol("i"), j = unit.symbol("j");
      block_record* cleanup = nullptr;
      blocking_strip_mine(inner, outer, b, cleanup, nullptr, false, false);
      EXPECT_IR_CONSISTENT();
      ASSERT_NE(outer->block_outer, unit.unit_block) << ir_dump();
      for (int64_t m = 0; m <= 3; ++m)
        for (int64_t n = 0; n <= 12; ++n) {
          SCOPED_TRACE("m " + std::to_string(m) + ", n " + std::to_string(n));
          interp_inputs in;
          in.scalars[unit.symbol("m")] = m;
          in.scalars[unit.symbol("n")] = n;
          const blocked_run after = run_unit(unit, in, j, i);
          ASSERT_EQ(after.result.end, interp_end::returned) << after.result.why << "\n" << ir_dump();
          EXPECT_EQ(after.visits, tiled_order(m, n, b, !concurrent)) << ir_dump();
        }
    }
}

// The strips of a constant loop 1..10 at B = 4 as (strip start, index) pairs, and the block loop.
TEST(Blocking, TheStripsOfTenIterationsAtBlockSizeFour) {
  for (bool concurrent : {false, true}) {
    SCOPED_TRACE(concurrent ? "concurrent" : "serial");
    ir_unit unit = build_blocking_unit("@L do i = 1, 10\n@w a(i) = i\nenddo\n", concurrent, "L", true);
    block_record* loop = unit.loops.at("L");
    block_record* cleanup = nullptr;
    blocking_strip_mine(loop, loop, 4, cleanup, nullptr, false, false);
    EXPECT_IR_CONSISTENT();
    block_record* block_loop = loop->block_outer;
    ASSERT_TRUE(block_kind_is_do_loop(block_loop->block_kind)) << ir_dump();
    EXPECT_EQ(block_loop->block_kind, concurrent ? block_kind_doall : block_kind_wrapped_loop);
    EXPECT_EQ(loop->block_kind, block_kind_wrapped_loop);
    const blocked_run r = run_unit(unit, interp_inputs{}, lower_symbol(loop), unit.symbol("i"));
    std::vector<std::vector<int64_t>> strips;
    int64_t start = -1;
    for (const auto& [s, i] : r.visits) {
      if (s != start) strips.emplace_back();
      start = s;
      strips.back().push_back(i);
    }
    const std::vector<std::vector<int64_t>> expected =
        concurrent ? std::vector<std::vector<int64_t>>{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10}}
                   : std::vector<std::vector<int64_t>>{{1, 2}, {3, 4, 5, 6}, {7, 8, 9, 10}};
    EXPECT_EQ(strips, expected) << ir_dump();
    // The block loop runs 1, 10, 4 (serial) or over L's own bounds by 4 (concurrent).
    int32_t index = 0;
    expression_node *lower = nullptr, *upper = nullptr, *step = nullptr;
    do_loop_control(block_loop->block_first, index, lower, upper, step);
    for (auto [e, v] : {std::pair{lower, 1}, std::pair{upper, 10}, std::pair{step, 4}}) {
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(ir_int_evaluate(e, {}).value, v) << ir_dump();
    }
    if (concurrent) {
      // The strip end is a local of the block loop, once.
      const int32_t v = loop_clause(loop_do_chain(loop), op_do_limit)->left_node()->right_value();
      int32_t named = 0;
      std::vector<const expression_node*> pending{loop_clause(loop_do_chain(block_loop), op_do_local)};
      while (!pending.empty()) {
        const expression_node* x = pending.back();
        pending.pop_back();
        if (x == nullptr) continue;
        if (op_is_reference(x->type_of_operation) && x->right_value() == v) ++named;
        if (op_has_left(x->type_of_operation)) pending.push_back(x->left_node());
        if (op_has_right(x->type_of_operation) && x->type_of_operation != op_do_local) pending.push_back(x->right_node());
      }
      EXPECT_EQ(named, 1) << ir_dump();
    }
    const std::vector<int32_t> messages = queued_messages();
    for (int32_t m : {160450, 160449, 180101})
      EXPECT_NE(std::find(messages.begin(), messages.end(), m), messages.end()) << m;
  }
}

TEST(Blocking, WorthItByTripCountAndExactFlag) {
  const struct {
    int32_t trips;
    bool exact;
    bool worth;
  } cases[] = {{7, false, false}, {8, false, true}, {5, true, true}, {4, true, false}, {3, false, false}};
  for (const auto& c : cases) {
    ir_unit unit = build_blocking_unit("@L do i = 1, " + std::to_string(c.trips) + "\n@w a(i) = i\nenddo\n", false, "L");
    EXPECT_EQ(blocking_worth_it(unit.loops.at("L"), 4, c.exact), c.worth) << c.trips << (c.exact ? " exact" : "");
    // Without a constant count: the usable estimate decides, none means worth it.
    ir_unit var = build_blocking_unit("@L do i = 1, n\n@w a(i) = i\nenddo\n", false, "L");
    block_record* loop = var.loops.at("L");
    EXPECT_TRUE(blocking_worth_it(loop, 4, c.exact));
    loop->block_number_word = c.trips;
    loop->block_flags2 |= block_flag2_estimate_usable;
    EXPECT_EQ(blocking_worth_it(loop, 4, c.exact), c.worth);
  }
}

// A 7-trip loop at B = 4 is left alone; a size expression with B = 1 blocks without the worth
// test or the reports; a WHILE loop is the internal error.
TEST(Blocking, UnsuitableLoopsAndASizeExpression) {
  ir_unit unit = build_blocking_unit("@L do i = 1, 7\n@w a(i) = i\nenddo\n", false, "L");
  const std::string original = ir_dump();
  block_record* cleanup = nullptr;
  blocking_strip_mine(unit.loops.at("L"), unit.loops.at("L"), 4, cleanup, nullptr, false, false);
  EXPECT_EQ(ir_dump(), original);
  blocking_strip_mine(unit.loops.at("L"), unit.loops.at("L"), 1, cleanup, nullptr, false, false);
  EXPECT_EQ(ir_dump(), original);

  ir_unit sized = build_blocking_unit("@L do i = 1, 3\n@w a(i) = a(i) + i\nenddo\n", false, "L", true);
  const blocked_run before = run_unit(sized, interp_inputs{}, sized.symbol("i"), sized.symbol("i"));
  interp_inputs in;
  expression_node* size = build_expression(sized, "q");
  in.scalars[sized.symbol("q")] = 2;
  blocking_strip_mine(sized.loops.at("L"), sized.loops.at("L"), 1, cleanup, size, false, false);
  EXPECT_IR_CONSISTENT();
  EXPECT_TRUE(queued_messages().size() <= 2u) << "only the inserted-loop marks";
  const blocked_run after = run_unit(sized, in, sized.symbol("i"), sized.symbol("i"));
  EXPECT_EQ(after.visits, before.visits) << ir_dump();
  EXPECT_EQ(after.result.arrays, before.result.arrays);

  ir_unit while_unit = build_blocking_unit("@L do i = 1, 30\n@w a(i) = i\nenddo\n", false, "L");
  // The report shows the text's first 30 characters.
  expect_internal_error_in_ir("Blokloop:  Unexpected block ty", [&] {
    while_unit.loops.at("L")->block_kind = block_kind_while;
    block_record* none = nullptr;
    blocking_strip_mine(while_unit.loops.at("L"), while_unit.loops.at("L"), 4, none, nullptr, false, false);
  });
}

}  // namespace
}  // namespace lor::test

namespace lor::test {
namespace {

class blocked_matmul_test : public parse_print_fixture {};

// A matrix multiply whose k and j loops are strip-mined around the outer loop (k by 3, then j by
// 4, each block loop wrapped around i), printed, compiled and run: it prints what the original does.
TEST_F(blocked_matmul_test, PrintsWhatTheOriginalPrints) {
  const std::string text =
      "int printf(const char *, ...);\nint a[13][11], b[11][9], c[13][9];\n"
      "void mm(int n, int m, int p) {\n  int i, j, k;\n"
      "  for (i = 0; i < n; i++)\n    for (j = 0; j < m; j++)\n      for (k = 0; k < p; k++)\n"
      "        c[i][j] = c[i][j] + a[i][k] * b[k][j];\n}\n"
      "int main(void) {\n  int i, j;\n  long s = 0;\n"
      "  for (i = 0; i < 13; i++)\n    for (j = 0; j < 11; j++) a[i][j] = i * 7 - j * 3 + 1;\n"
      "  for (i = 0; i < 11; i++)\n    for (j = 0; j < 9; j++) b[i][j] = i * i - 2 * j;\n"
      "  mm(13, 9, 11);\n  mm(5, 2, 7);\n"
      "  for (i = 0; i < 13; i++)\n    for (j = 0; j < 9; j++) s = s * 31 + c[i][j];\n"
      "  printf(\"%ld %d %d\\n\", s, c[12][8], c[4][1]);\n  return 0;\n}\n";
  int blocked = 0;
  const std::string printed = parse_pass_print(text, [&] {
    std::vector<block_record*> loops;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->type_of_statement == stmt_kind_do) loops.push_back(s->block);
    if (loops.size() != 3) return;
    temputil_module_init();
    temp_pool_init();
    block_record *i = loops[0], *j = loops[1], *k = loops[2];
    j->related_block = k->related_block = i;  // the bounds are invariant in the nest
    block_record* cleanup = nullptr;
    blocking_strip_mine(k, i, 3, cleanup, nullptr, false, false);
    block_record* k_blocks = i->block_outer;
    blocking_strip_mine(j, i, 4, cleanup, nullptr, false, false);
    EXPECT_EQ(j->block_outer, i);
    EXPECT_EQ(i->block_outer->block_outer, k_blocks);
    EXPECT_IR_CONSISTENT();
    sym_name_unnamed();
    ++blocked;
  });
  EXPECT_EQ(blocked, 1) << errors();
  const child_result expected = compile_and_run_c(dir_, "original", text);
  const child_result got = compile_and_run_c(dir_, "blocked", printed);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, expected.out) << printed;
  EXPECT_NE(expected.out, "");
}

}  // namespace
}  // namespace lor::test

namespace lor::test {
namespace {

// Expanded arrays of a blocked concurrent loop get a subscript of the block loop's iteration (or
// become its locals); reduction nodes move to the block loop.
TEST(BlockingArrays, ExpansionPrivatizationAndReductions) {
  ir_unit unit = build_blocking_unit("@O do j = 1, 8\n@L do i = 1, 8\n@w t(i) = a(i, j)\nb(i, j) = t(i) + i\nenddo\nenddo\n",
                                     false, "L");
  block_record* l = unit.loops.at("L");
  block_record* o = unit.loops.at("O");
  const int32_t t = unit.symbol("t");
  sym_fetch(t)->flags |= flag_expansion;
  ir_hooks.unit_symbol_mark = [] { return 0; };  // every symbol was made by the loop phases
  const int32_t rank = sym_fetch(t)->rank;
  blocking_expand_arrays(l, o);
  EXPECT_EQ(sym_fetch(t)->rank, rank + 1);
  int32_t extended = 0;
  for (statement_record* s = l->block_first->lexical_succ; s != l->block_last; s = s->lexical_succ)
    for (expression_node* e : {s->stmt_expression->left_node(), s->stmt_expression->right_node()})
      for (expression_node* x = e; x != nullptr; x = op_has_left(x->type_of_operation) ? x->left_node() : nullptr)
        if (x->type_of_operation == op_subscript && x->right_node()->type_of_operation == op_add &&
            x->right_node()->left_node()->type_of_operation == op_loop_index &&
            x->right_node()->left_node()->left_block() == o)
          ++extended;
  EXPECT_EQ(extended, 2) << ir_dump();
  // Written first, t becomes a local of the block loop.
  blocking_privatize_arrays(l, o);
  bool local = false;
  for (expression_node* c = o->block_first->stmt_expression; c != nullptr && do_clause_rank(c->type_of_operation) != 0;
       c = c->right_node())
    local |= c->type_of_operation == op_do_local;
  EXPECT_TRUE(local) << ir_dump();
  // A reduction node naming L names O.
  statement_record* w = unit["w"];
  expression_node* node = expr_new_node(true);
  node->type_of_operation = op_c_reduction;
  node->left.set_value(block_ptr_to_num(l, false));
  node->set_right_node(w->stmt_expression->right_node());
  w->stmt_expression->set_right_node(node);
  blocking_retarget_reductions(l, o);
  EXPECT_EQ(node->left_value(), block_ptr_to_num(o, false));
  // The index test of a subscript does not look into calls.
  const int32_t i = unit.symbol("i");
  EXPECT_TRUE(blocking_subscript_uses_loop(build_expression(unit, "i + 1"), l, i));
  EXPECT_FALSE(blocking_subscript_uses_loop(build_expression(unit, "MIN(i, 3) + j"), l, i));
  EXPECT_TRUE(blocking_subscript_uses_loop(build_expression(unit, "ci#L * 2"), l, i));
}

}  // namespace
}  // namespace lor::test
