// The srlcd treatment on parsed C loops (real dependence graphs): which loops are treated, the
// refusal texts, the priority order of CCs, and the two routines no phase calls. Programs are run
// both ways in tests/e2e/srlcd.sh.
#include "scalar/srlcd.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dependence/flexdd.hpp"
#include "ir/blocks.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "messages/notation.hpp"
#include "scalar/srlcd_decide.hpp"
#include "scalar/srlcd_trans.hpp"
#include "support/c_graph_fixture.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {

class srlcd_test : public c_graph_fixture {
 protected:
  // The parameters of the queued reports of the message, in order.
  static std::vector<std::string> reports(int32_t number) {
    std::vector<std::string> out;
    for (int32_t k = 1; k <= notation_stored_count(); ++k) {
      const message_record* m = notation_stored(k);
      if (m->message_class * 10000 + m->identifier == number)
        out.emplace_back(m->param1.c, static_cast<size_t>(m->param1_length));
    }
    return out;
  }
  // Whether the tree references the array x.
  static bool names_x(const expression_node* e) {
    if (e == nullptr) return false;
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op) && sym_name_string(e->right_value()) == "x") return true;
    return (op_has_left(op) && !(op >= op_loop_sdi && op <= op_raw_tripcount) && names_x(e->left_node())) ||
           (op_has_right(op) && names_x(e->right_node()));
  }
  // Runs the phase over the text's function with the loops at the scalaroptimize level.
  void run(const std::string& body, int32_t level) {
    const std::string text = "double x[40], y[40];\nvoid g(int);\nvoid f(int n) {\n  int i;\n" + body + "\n}\n";
    std::vector<block_record*> loops = parse_loops(text);
    for (block_record* loop : loops)
      loop->arc_limit = -1,  // the kernel's default gives no limit
          loop->feature_flags = (loop->feature_flags & ~feature_scalaropt_levels) | ((1u << level) - 1) << feature_scalaropt_shift;
    run_pointer_analysis();
    srlcd_phase();
    EXPECT_IR_CONSISTENT();
  }
};

// Which loops the phase refuses, with every reason; only innermost loops are looked at.
TEST_F(srlcd_test, RefusalsOfTheLoopTest) {
  struct row {
    const char* body;
    int32_t level;
    std::vector<std::string> refused;  // 230744's parameters, in order
  } const rows[] = {
      {"for (i = 1; i < n; i++) x[i] = x[i - 1] * 0.5 + y[i];", 2, {}},
      {"for (i = 1; i < n; i++) x[i] = x[i - 1] * 0.5 + y[i];", 1, {"not allowed"}},
      {"for (i = 1; i < n; i++) { x[i] = x[i - 1] + y[i]; g(i); }", 2, {"statement has function call(s)", "call statement"}},
      {"for (i = 1; i < n; i++) { if (y[i] > 0) x[i] = 1; else if (y[i] < 0) x[i] = 2; }", 2, {}},
      {"for (i = 1; i < n; i++) { int k; for (k = 0; k < 3; k++) g(k); }", 2, {"statement has function call(s)", "call statement"}},
  };
  for (const row& r : rows) {
    run(r.body, r.level);
    EXPECT_EQ(reports(msg_srlcd_refused), r.refused) << r.body;
  }
}

// A loop that may run no trip gets its loads before it and its stores after it under its own first
// test (its header's lower <= upper; with the count's test added for a store that needs more trips),
// which a C compiler relates to the loop. The temporaries the loop reads before it assigns them (the
// loaded ones) also start at 0 before it: a remainder loop that unrolling makes later reads them on
// a path the compiler cannot rule out. One the loop assigns before reading it needs no start value.
TEST_F(srlcd_test, GuardsOfALoopThatMaySkipAreItsOwnTest) {
  struct row {
    const char* body;
    int32_t guards;  // IFs before and after the loop
  } const rows[] = {
      {"for (i = 1; i < n; i++) x[i] = x[i - 1] * 0.5 + y[i];", 1},
      {"for (i = 2; i < n; i++) { y[i] = y[i] * 3 + x[i - 1]; x[i] = x[i - 2] + y[i]; }", 1},
      {"for (i = 0; i < n; i++) y[i] = y[i] + x[5];", 1},
      {"for (i = 3; i < n; i++) { x[i] = y[i] + x[i - 3]; x[i - 2] = x[i - 2] * 0.5 + x[i]; }", 3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.body);
    run(r.body, 2);
    block_record* loop = nullptr;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr && loop == nullptr; s = s->lexical_succ)
      if (s->block != nullptr && s->block->block_kind == block_kind_wrapped_loop && s == s->block->block_first)
        loop = s->block;
    ASSERT_NE(loop, nullptr);
    int32_t index = 0;
    expression_node *lower = nullptr, *upper = nullptr, *step = nullptr;
    do_loop_control(loop->block_first, index, lower, upper, step);
    // The temporaries the loop reads before assigning them, in the order of its statements.
    std::vector<int32_t> assigned, read_first;
    std::function<void(const expression_node*)> reads = [&](const expression_node* e) {
      if (e == nullptr) return;
      const int32_t op = e->type_of_operation;
      if (op == op_ref_use || op == op_ref_read) {
        const int32_t t = e->right_value();
        if ((sym_fetch(t)->flags & flag_generated) != 0 && std::find(assigned.begin(), assigned.end(), t) == assigned.end())
          read_first.push_back(t);
        return;
      }
      if (op_is_reference(op)) return;
      if (op_has_left(op) && !(op >= op_loop_sdi && op <= op_raw_tripcount)) reads(e->left_node());
      if (op_has_right(op)) reads(e->right_node());
    };
    for (statement_record* s = loop->block_first->lexical_succ; s != loop->block_last; s = s->lexical_succ) {
      const expression_node* e = s->stmt_expression;
      if (s->type_of_statement != stmt_kind_assignment || e == nullptr || e->type_of_operation != op_assign) continue;
      reads(e->right_node());
      if (op_is_reference(e->left_node()->type_of_operation)) assigned.push_back(e->left_node()->right_value());
    }
    EXPECT_FALSE(read_first.empty()) << ir_dump();
    for (int32_t t : read_first) {
      bool starts_at_zero = false;
      for (statement_record* s = current_unit_globals.first_statement; s != loop->block_first; s = s->lexical_succ) {
        const expression_node* e = s->stmt_expression;
        int32_t v = -1;
        starts_at_zero = starts_at_zero ||
                         (s->type_of_statement == stmt_kind_assignment && e != nullptr && e->type_of_operation == op_assign &&
                          op_is_reference(e->left_node()->type_of_operation) && e->left_node()->right_value() == t &&
                          expr_constant_value(e->right_node(), v, 0x7ffff) && v == 0);
      }
      EXPECT_TRUE(starts_at_zero) << t << "\n" << ir_dump();
    }
    for (int32_t t : assigned) {
      if (std::find(read_first.begin(), read_first.end(), t) != read_first.end()) continue;
      for (statement_record* s = current_unit_globals.first_statement; s != loop->block_first; s = s->lexical_succ) {
        const expression_node* e = s->stmt_expression;
        EXPECT_FALSE(s->type_of_statement == stmt_kind_assignment && e != nullptr && e->type_of_operation == op_assign &&
                     op_is_reference(e->left_node()->type_of_operation) && e->left_node()->right_value() == t)
            << t << " is assigned before the loop\n" << ir_dump();
      }
    }
    // Every IF outside the loop tests lower <= upper as the header reads them (the first operand of
    // an && for a store that needs two trips).
    int32_t guards = 0;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      if (s == loop->block_first) s = loop->block_last;
      if (s->type_of_statement != stmt_kind_logical_if && s->type_of_statement != stmt_kind_block_if) continue;
      ++guards;
      const expression_node* test = s->stmt_expression;
      if (test != nullptr && test->type_of_operation == op_and) test = test->left_node();
      ASSERT_NE(test, nullptr);
      EXPECT_EQ(test->type_of_operation, op_le) << ir_dump();
      EXPECT_EQ(expr_match(test->left_node(), lower, false, false, true, false, false, false), 0) << ir_dump();
      EXPECT_EQ(expr_match(test->right_node(), upper, false, false, true, false, false, false), 0) << ir_dump();
    }
    EXPECT_EQ(guards, r.guards) << ir_dump();
  }
}

// The invariant methods on real graphs: an element with a constant subscript read in the loop is
// loaded once before it (method 3), one written in it is stored once after it (method 4); a loop
// treated by them only reports 160849 with the distance 0. A subscript variable the loop only reads
// is invariant as a constant is; one the loop writes leaves the element alone.
TEST_F(srlcd_test, InvariantElementsOnRealGraphs) {
  struct row {
    const char* body;
    std::vector<std::string> eliminated;  // 160849's parameters
    bool element_left_in_loop;            // x[5] (or x[n]) still referenced in the loop body
  } const rows[] = {
      {"for (i = 0; i < n; i++) y[i] = y[i] + x[5];", {"0"}, false},
      {"for (i = 0; i < n; i++) x[5] = y[i] * 3;", {"0"}, false},
      {"for (i = 0; i < n; i++) y[i] = y[i] + x[n];", {"0"}, false},
      {"for (i = 0; i < 30; i++) { y[i] = y[i] + x[n]; n = i / 2; }", {}, true},
  };
  for (const row& r : rows) {
    run(r.body, 2);
    EXPECT_EQ(reports(msg_srlcd_eliminated), r.eliminated) << r.body;
    bool in_loop = false;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->block != nullptr && s->block->block_kind == block_kind_wrapped_loop && s != s->block->block_first)
        in_loop = in_loop || names_x(s->stmt_expression);
    EXPECT_EQ(in_loop, r.element_left_in_loop) << r.body << "\n" << ir_dump();
  }
}

TEST(SrlcdDecide, PriorityOrderAndTheForgottenCleanupLoop) {
  flexdd::flex_cc near, far, unknown;
  near.count = far.count = unknown.count = 10;
  near.max_dist = 1, far.max_dist = 4, unknown.max_dist = srlcd_unknown;  // scores 2500, 1000, 0
  EXPECT_TRUE(srlcd_cc_is_better(&near, &far));
  EXPECT_FALSE(srlcd_cc_is_better(&unknown, &far));
  std::vector<flexdd::flex_cc*> array{nullptr, &unknown, &far, &near};
  srlcd_sort_ccs(array);
  EXPECT_EQ(array, (std::vector<flexdd::flex_cc*>{nullptr, &near, &far, &unknown}));
  srlcd_cc_unroll(&near) = 2, srlcd_cc_unroll(&far) = 5, srlcd_cc_unroll(&unknown) = 1;
  EXPECT_EQ(srlcd_unroll_amount(array), 5);
  block_record loop;
  srlcd_cleanup_loop() = &loop;
  srlcd_decide_init();
  EXPECT_EQ(srlcd_cleanup_loop(), nullptr);
}

TEST_F(srlcd_test, TwoVersionsOfALoop) {
  std::vector<block_record*> loops = parse_loops("int a[40];\nvoid f(int n, int m) {\n  int i;\n"
                                                 "  for (i = 0; i < n; i++) a[i] = a[i] + 1;\n}\n");
  ASSERT_EQ(loops.size(), 1u);
  expression_node* lower = expr_make_int_constant(0);
  expression_node* upper = expr_make_symref(loops[0]->block_first->stmt_expression->left_node()->right_value(), 1);
  srlcd_two_version_loop(loops[0], lower, upper, nullptr, 8);
  EXPECT_IR_CONSISTENT();
  int32_t dos = 0, ifs = 0, elses = 0;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    dos += s->type_of_statement == stmt_kind_do, ifs += s->type_of_statement == stmt_kind_block_if,
        elses += s->type_of_statement == stmt_kind_else;
  EXPECT_EQ(dos, 2);
  EXPECT_EQ(ifs, 1);
  EXPECT_EQ(elses, 1);
}

}  // namespace
}  // namespace lor::test
