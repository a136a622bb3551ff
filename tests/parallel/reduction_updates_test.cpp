// Concurrent reduction assignments of parsed C back into plain updates, and the lock calls around
// an update that every processor performs on the shared variable.
#include "parallel/reduction_updates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ir/symutil.hpp"
#include "parallel/engine_forms.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/ir_checker.hpp"

namespace lor::test {
namespace {

class reduction_updates_test : public c_loop_fixture {
 protected:
  static std::string function_with(const std::string& body) {
    return "int a[100], b[100];\nint REDUCE_367(); int REDUCE_464();\nvoid g(int n)\n{\n    int i, x, y;\n    " + body +
           "\n}\n";
  }
  // The loop's reduction statement (the first assignment of its body) in the engines' form.
  statement_record* reduction_statement(block_record* loop) {
    engine_concurrent_reductions(loop);
    engine_mark_concurrent(loop);
    for (statement_record* s : loop_body(loop))
      if (s->type_of_statement == stmt_kind_assignment) return s;
    return nullptr;
  }
  // The directive statements that call a lock routine, as "m_lock" / "m_unlock", in order, with
  // the kinds of the statements around them.
  static std::vector<std::string> loop_kinds(const block_record* loop) {
    std::vector<std::string> kinds;
    for (statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
      if (s->type_of_statement == stmt_kind_directive) {
        const expression_node* cell = s->stmt_expression;
        const expression_node* call = cell->right_node()->left_node();
        char name[16];
        int32_t length = 0;
        sym_name(call->left_node()->right_value(), name, 15, length);
        kinds.emplace_back(name, static_cast<std::size_t>(length));
      } else if (s->type_of_statement != stmt_kind_deleted) {
        kinds.push_back(ir_kind_name(s->type_of_statement));
      }
      if (s == loop->block_last) break;
    }
    return kinds;
  }
};

// By the intrinsic code: the two-operand updates, the kept MAX call, an unknown code left alone.
TEST_F(reduction_updates_test, UpdateByIntrinsicCode) {
  struct update_case {
    const char* update;
    std::string value;  // the assigned value afterwards, prefix form
    bool handled;
  };
  const update_case cases[] = {
      {"x = x + a[i];", "(11 x (54 a i))", true},
      {"x = x * a[i];", "(13 x (54 a i))", true},
      {"x = x || a[i] > 2;", "(27 x (22 (54 a i) 2))", true},
      {"x = x && a[i] > 2;", "(25 x (22 (54 a i) 2))", true},
      {"x = REDUCE_464(x, a[i]);", "(65 (72 x (72 (54 a i) nil)))", true},
      {"x = REDUCE_367(a[i] > 2, x, a[i]);", "", false},
  };
  for (const update_case& c : cases) {
    SCOPED_TRACE(c.update);
    block_record* loop = parse_loop(function_with(std::string("for (i = 0; i < n; i++) ") + c.update));
    ASSERT_NE(loop, nullptr);
    statement_record* s = reduction_statement(loop);
    ASSERT_NE(s, nullptr);
    const std::string before = ir_dump_expression(s->stmt_expression->right_node());
    ASSERT_EQ(before.rfind("(191", 0), 0u) << before;
    const int32_t target = s->stmt_expression->left_node()->right_value();
    EXPECT_EQ(par_reduction_to_update(s, 0, 0), c.handled ? target : 0);
    const std::string after = ir_dump_expression(s->stmt_expression->right_node());
    if (c.handled) {
      EXPECT_EQ(named_expression(s->stmt_expression->right_node()), c.value);
      EXPECT_EQ(s->stmt_expression->right_node()->type_of_operation == op_intrinsic_call,
                c.value.rfind("(65", 0) == 0);
    } else {
      EXPECT_EQ(after, before);
    }
    EXPECT_NE(s->stmt_flags & stmt_flag_restructured, 0u);
    EXPECT_EQ(s->stmt_marks & stmt_mark_concurrent, 0u);
  }
}

// Lock calls: around the update, outside a logical IF that controls it, never in a loop with the
// no-lock bit; a label on the update before the END DO goes with its target. The result is the
// target's symbol with or without lock calls.
TEST_F(reduction_updates_test, LockCalls) {
  struct lock_case {
    const char* name;
    const char* loop;
    bool lock_flag;
    bool no_lock_bit;
    bool logical_if;  // the update under a logical IF of its own
    std::vector<std::string> kinds;
  };
  const lock_case cases[] = {
      {"a sum", "for (i = 0; i < n; i++) x = x + a[i];", true, false, false,
       {"kind 45", "m_lock", "assign", "m_unlock", "kind 46"}},
      {"without the lock flag", "for (i = 0; i < n; i++) x = x + a[i];", false, false, false,
       {"kind 45", "assign", "kind 46"}},
      {"the no-lock bit", "for (i = 0; i < n; i++) x = x + a[i];", true, true, false, {"kind 45", "assign", "kind 46"}},
      {"under a logical IF", "for (i = 0; i < n; i++) x = x + a[i];", true, false, true,
       {"kind 45", "m_lock", "logical-if", "assign", "end-logical-if", "m_unlock", "kind 46"}},
      {"in a block IF", "for (i = 0; i < n; i++) if (b[i] > 0) x = x + a[i];", true, false, false,
       {"kind 45", "if", "m_lock", "assign", "m_unlock", "endif", "kind 46"}},
  };
  for (const lock_case& c : cases) {
    SCOPED_TRACE(c.name);
    block_record* loop = parse_loop(function_with(c.loop));
    ASSERT_NE(loop, nullptr);
    statement_record* s = reduction_statement(loop);
    ASSERT_NE(s, nullptr);
    if (c.no_lock_bit) loop->concurrency_flags |= block_concurrency_no_locks;
    if (c.logical_if) {
      statement_record* if_stmt = nullptr;
      stmt_enclose_in_if(s, s, expr_make_op(expr_make_symref(s->stmt_expression->left_node()->right_value(), op_ref_use),
                                            op_gt, expr_make_int_constant(0)),
                         s->line, if_stmt);
    }
    const int32_t target = s->stmt_expression->left_node()->right_value();
    EXPECT_EQ(par_reduction_to_update(s, c.lock_flag ? 1 : 0, 0), target);
    EXPECT_EQ(loop_kinds(loop), c.kinds) << ir_dump();
    EXPECT_IR_CONSISTENT();
  }
}

// A reduction statement that is a label's target right before the END DO: the label's target goes
// and the END DO keeps no label; a label that a jump uses stays.
TEST_F(reduction_updates_test, LabelBeforeTheEndOfTheLoop) {
  block_record* loop = parse_loop(function_with("for (i = 0; i < n; i++) { L1: x = x + a[i]; }"));
  ASSERT_NE(loop, nullptr);
  ASSERT_NE(loop, nullptr);
  statement_record* s = nullptr;
  for (statement_record* x : loop_body(loop))
    if (x->type_of_statement == stmt_kind_assignment) s = x;
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->lexical_pred->type_of_statement, stmt_kind_target) << ir_dump();
  ASSERT_NE(s->lexical_pred->label, 0);
  ASSERT_EQ(s->lexical_succ->type_of_statement, stmt_kind_enddo);
  s->lexical_succ->label = s->lexical_pred->label;
  // The form and marks afterwards, as the engines leave them, but on the serial loop's statements.
  reduction_to_call_form(s, loop);
  const int32_t target = s->stmt_expression->left_node()->right_value();
  EXPECT_EQ(par_reduction_to_update(s, 1, 0), target);
  EXPECT_EQ(loop_kinds(loop), (std::vector<std::string>{"do", "m_lock", "assign", "m_unlock", "enddo"})) << ir_dump();
  EXPECT_EQ(loop->block_last->label, 0);
  EXPECT_IR_CONSISTENT();
}

// The lock routines are routines of the runtime of their own names, made once.
TEST_F(reduction_updates_test, LockRoutineSymbols) {
  block_record* loop = parse_loop(function_with("for (i = 0; i < n; i++) { x = x + a[i]; y = y + b[i]; }"));
  ASSERT_NE(loop, nullptr);
  engine_concurrent_reductions(loop);
  engine_mark_concurrent(loop);
  std::vector<int32_t> routines;
  for (statement_record* s : loop_body(loop)) {
    if (s->type_of_statement != stmt_kind_assignment) continue;
    par_reduction_to_update(s, 1, 0);
  }
  for (statement_record* s : loop_body(loop))
    if (s->type_of_statement == stmt_kind_directive)
      routines.push_back(s->stmt_expression->right_node()->left_node()->left_node()->right_value());
  ASSERT_EQ(routines.size(), 4u);
  EXPECT_EQ(routines[0], routines[2]);
  EXPECT_EQ(routines[1], routines[3]);
  EXPECT_NE(routines[0], routines[1]);
  // Routines of the runtime that the printer declares, so the printed program declares what it calls.
  for (int32_t r : {routines[0], routines[1]}) {
    EXPECT_EQ(sym_fetch(r)->symbol_class, sym_class_external_function);
    EXPECT_NE(sym_fetch(r)->flags & flag_generated, 0u);
    EXPECT_EQ(sym_fetch(r)->level, 0);
  }
}

}  // namespace
}  // namespace lor::test
