// The outer-loop minimum-work scan over concurrent loops of parsed C: only the outermost concurrent
// loops are tested; too little work makes the loop serial (270321, reason 31 and its threshold), a
// work that depends on the trip count puts a run-time condition cell on its DO statement.
#include "parallel/outer_loop_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/switch_block.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "ir_analysis/work_estimate.hpp"
#include "parallel/engine_forms.hpp"
#include "parallel/parallel_loop_kit.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/ir_checker.hpp"

namespace lor::test {
namespace {

constexpr int32_t option_scan_minconcurrent = 57;

// Thresholds in the estimate's own units: one work unit per unit of minconcurrent.
class outer_loop_scan_test : public c_loop_fixture {
 protected:
  void after_parse() override { switch_block.minconcurrent_work_units = formula_units; }
  int32_t formula_units = 1;
  static std::string function_with(const std::string& body) {
    return "int a[100], b[100], c[100];\nvoid g(int n, int m)\n{\n    int i, j;\n    " + body + "\n}\n";
  }
  static std::vector<int32_t> chain_codes(const statement_record* s) {
    std::vector<int32_t> codes;
    for (const expression_node* c = s->stmt_expression; c != nullptr; c = c->right_node())
      codes.push_back(c->type_of_operation);
    return codes;
  }
  static const expression_node* condition_of(const statement_record* s) {
    for (const expression_node* c = s->stmt_expression; c != nullptr; c = c->right_node())
      if (c->type_of_operation == op_do_if) return c->left_node();
    return nullptr;
  }
};

// Outermost concurrent loops only: inside a concurrent loop nothing is tested (even when the
// outer loop is made serial); inside a serial loop the concurrent loop is outermost.
TEST_F(outer_loop_scan_test, OnlyOutermostConcurrentLoopsAreTested) {
  command_line_option(option_scan_minconcurrent, 1000);
  struct nest_case {
    const char* name;
    bool outer_concurrent;
    int32_t outer_kind, inner_kind;
  };
  const nest_case cases[] = {
      {"concurrent in concurrent", true, block_kind_wrapped_loop, block_kind_doall},
      {"concurrent in serial", false, block_kind_wrapped_loop, block_kind_wrapped_loop},
  };
  for (const nest_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ten times three iterations of one assignment: too little work for 1000 either way.
    std::vector<block_record*> loops =
        parse_loops(function_with("for (i = 0; i < 10; i++) for (j = 0; j < 3; j++) a[j] = b[j];"));
    ASSERT_EQ(loops.size(), 2u);
    engine_mark_concurrent(loops[1]);
    if (c.outer_concurrent) engine_mark_concurrent(loops[0]);
    par_scan_outer_loops();
    EXPECT_EQ(loops[0]->block_kind, c.outer_kind);
    EXPECT_EQ(loops[1]->block_kind, c.inner_kind);
    EXPECT_FALSE(parkit_initialised());
    EXPECT_IR_CONSISTENT();
  }
}

// The three answers of the minimum-work test.
TEST_F(outer_loop_scan_test, SerialConcurrentOrUnderACondition) {
  struct work_case {
    const char* name;
    const char* loop;
    int32_t threshold;
    int32_t kind;
    bool condition;
  };
  const work_case cases[] = {
      {"too little work", "for (i = 0; i < 100; i++) a[i] = b[i];", 1000, block_kind_wrapped_loop, false},
      {"enough work", "for (i = 0; i < 100; i++) a[i] = b[i];", 100, block_kind_doall, false},
      {"work by the trip count", "for (i = 0; i < n; i++) a[i] = b[i];", 100, block_kind_doall, true},
  };
  for (const work_case& c : cases) {
    SCOPED_TRACE(c.name);
    command_line_option(option_scan_minconcurrent, c.threshold);
    block_record* loop = parse_loop(function_with(c.loop));
    ASSERT_NE(loop, nullptr);
    engine_mark_concurrent(loop);
    par_scan_outer_loops();
    EXPECT_EQ(loop->block_kind, c.kind);
    EXPECT_EQ(condition_of(loop->block_first) != nullptr, c.condition);
    if (c.kind == block_kind_wrapped_loop) {
      ASSERT_NE(loop->orig_loop, nullptr);
      EXPECT_EQ(loop->orig_loop->concurrent_reason, 31);
      EXPECT_EQ(loop->orig_loop->concurrent_threshold, c.threshold);
      EXPECT_EQ(loop->orig_loop->origloop_flags & origloop_flag_concurrent, 0u);
      EXPECT_NE(loop->block_first->stmt_marks & stmt_mark_made_serial, 0u);
    }
    if (c.condition) {
      EXPECT_EQ(named_expression(condition_of(loop->block_first)), "(22 n 33)");
    }
    EXPECT_IR_CONSISTENT();
  }
}

// Where the condition goes: after the step cell, or after the upper bound without one, the lists
// following it; onto an existing run-time condition by AND.
TEST_F(outer_loop_scan_test, ConditionCellPlace) {
  command_line_option(option_scan_minconcurrent, 100);
  struct place_case {
    const char* name;
    const char* loop;
    bool lists;
    bool existing;
    std::vector<int32_t> codes;
    std::string condition;
  };
  const place_case cases[] = {
      {"without a step", "for (i = 0; i < n; i++) a[i] = b[i];", true, false,
       {op_do_index, op_do_initial, op_do_limit, op_do_if, op_do_local, op_do_lastlocal}, "(22 n 33)"},
      {"with a step", "for (i = 0; i < n; i += 2) a[i] = b[i];", false, false,
       {op_do_index, op_do_initial, op_do_limit, op_do_step, op_do_if}, "(22 n 65)"},
      {"onto a condition", "for (i = 0; i < n; i++) a[i] = b[i];", false, true,
       {op_do_index, op_do_initial, op_do_limit, op_do_if}, "(25 (22 m 0) (22 n 33))"},
  };
  for (const place_case& c : cases) {
    SCOPED_TRACE(c.name);
    block_record* loop = parse_loop(function_with(c.loop));
    ASSERT_NE(loop, nullptr);
    expression_node* chain = loop->block_first->stmt_expression;
    if (c.existing) {
      int32_t m = 0;
      sym_lookup_text(cs("m"), m, 0, ns_ordinary);
      expression_node* last = chain;
      while (last->right_node() != nullptr) last = last->right_node();
      last->set_right_node(
          expr_make_op(expr_make_op(expr_make_symref(m, op_ref_use), op_gt, expr_make_int_constant(0)), op_do_if, nullptr));
    }
    if (c.lists) {
      looplist_init();
      looplist_add_local(par_loop_index_symbol(loop), loop);
      looplist_add_final(par_loop_index_symbol(loop), loop);
    }
    engine_mark_concurrent(loop);
    par_scan_outer_loops();
    EXPECT_EQ(chain_codes(loop->block_first), c.codes);
    EXPECT_EQ(named_expression(condition_of(loop->block_first)), c.condition);
  }
}

}  // namespace
}  // namespace lor::test
