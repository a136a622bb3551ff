// Making one loop serial again (parkit_set_loop_concurrency and its helpers) and the serialization
// pass over the loop forms, on loops of parsed C marked as the loop engines mark them.
#include "parallel/serial_loops.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/switch_block.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "parallel/engine_forms.hpp"
#include "parallel/parallel_loop_kit.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/ir_checker.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {

constexpr int32_t option_serial_cthreshold = 35;
constexpr int32_t option_serial_minconcurrent = 57;
constexpr int32_t option_serial_minvector = 37;

class serial_loops_test : public c_loop_fixture {
 protected:
  static std::string function_with(const std::string& body) {
    return "int a[100], b[100];\nvoid g(int n, int m)\n{\n    int i, j, s;\n    " + body + "\n}\n";
  }
  // The codes of the DO clause chain's cells, in order.
  static std::vector<int32_t> chain_codes(const statement_record* s) {
    std::vector<int32_t> codes;
    for (const expression_node* c = s->stmt_expression; c != nullptr; c = c->right_node())
      codes.push_back(c->type_of_operation);
    return codes;
  }
  // Appends cells 171, 172 and 173 to the loop's chain.
  static void add_condition_and_lists(block_record* loop) {
    expression_node* chain = loop->block_first->stmt_expression;
    expression_node* last = chain;
    while (last->right_node() != nullptr) last = last->right_node();
    expression_node* condition = expr_make_op(expr_make_int_constant(1), op_gt, expr_make_int_constant(0));
    last->set_right_node(expr_make_op(condition, op_do_if, nullptr));
    looplist_init();
    const int32_t s = par_index(loop);
    looplist_add_local(s, loop);
    looplist_add_final(s, loop);
  }
  static int32_t par_index(const block_record* loop) {
    int32_t index = 0;
    expression_node *l = nullptr, *u = nullptr, *st = nullptr;
    do_loop_control(loop->block_first, index, l, u, st);
    return index;
  }
  static std::vector<int32_t> messages_on(const statement_record* s) {
    std::vector<int32_t> out;
    const int32_t number = stmt_ptr_to_num(s, false);
    for (int32_t k = 1; k <= notation_stored_count(); ++k) {
      if (notation_occurrence_statement(k) != number) continue;
      const message_record* m = notation_stored(k);
      out.push_back(m->message_class * 10000 + m->identifier);
    }
    return out;
  }
  // A SEND or WAIT SYNC on the symbol with default flow links, before or after a statement.
  static statement_record* sync_statement(int32_t kind, int32_t symbol, statement_record* before,
                                          statement_record* after) {
    statement_record* s = nullptr;
    stmt_create(s, kind, expr_make_symref(symbol, op_ref_use), 1, 0, before, after, false, nullptr, nullptr);
    return s;
  }
};

// The message and its reason: 270321 stores reason 31 and the loop's threshold, 0 and -1 nothing.
TEST_F(serial_loops_test, MessageAndReasonOfTheSerialLoop) {
  command_line_option(option_serial_minconcurrent, 700);
  command_line_option(option_serial_minvector, 33);
  struct message_case {
    int32_t message;
    bool vector;
    std::vector<int32_t> queued;
    int32_t reason;
    std::intptr_t threshold;
  };
  const message_case cases[] = {
      {270321, false, {270321}, 31, 700}, {270321, true, {270321}, 31, 33}, {270305, false, {270305}, 0, 0},
      {0, false, {}, 0, 0},               {-1, false, {}, 0, 0},
  };
  for (const message_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.message) + (c.vector ? " vector" : " concurrent"));
    block_record* loop = parse_loop(function_with("for (i = 0; i < n; i++) a[i] = b[i];"));
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(loop->orig_loop, nullptr);
    if (c.vector)
      engine_mark_vector(loop);
    else
      engine_mark_concurrent(loop);
    statement_record* header = loop->block_first;
    parkit_set_loop_concurrency(loop, 1, c.message, 1, 0, 1);
    EXPECT_EQ(messages_on(header), c.queued);
    const original_loop_record* o = loop->orig_loop;
    EXPECT_EQ(c.vector ? o->vector_reason : o->concurrent_reason, c.reason);
    EXPECT_EQ(c.vector ? o->vector_threshold : o->concurrent_threshold, c.threshold);
    EXPECT_EQ(o->origloop_flags & (c.vector ? origloop_flag_vector : origloop_flag_concurrent), 0u);
    EXPECT_EQ(loop->block_kind, block_kind_wrapped_loop);
    EXPECT_IR_CONSISTENT();
  }
}

// The run-time condition and the variable lists go, the control cells stay; the marks of a vector
// and a concurrent loop: the made-serial mark on the DO, the concurrent mark kept only inside a
// nested DOALL.
TEST_F(serial_loops_test, ClauseCellsAndMarks) {
  for (const bool vector : {false, true}) {
    SCOPED_TRACE(vector ? "vector form" : "concurrent");
    std::vector<block_record*> loops = parse_loops(
        function_with("for (i = 0; i < n; i += 2) { a[i] = b[i]; for (j = 0; j < m; j++) b[j] = j; s = i; }"));
    ASSERT_EQ(loops.size(), 2u);
    block_record* outer = loops[0];
    block_record* inner = loops[1];
    add_condition_and_lists(outer);
    EXPECT_EQ(chain_codes(outer->block_first),
              (std::vector<int32_t>{op_do_index, op_do_initial, op_do_limit, op_do_step, op_do_if, op_do_local,
                                    op_do_lastlocal}));
    engine_mark_concurrent(inner);
    if (vector)
      engine_mark_vector(outer);
    else
      engine_mark_concurrent(outer);
    parkit_set_loop_concurrency(outer, 1, 0, 0, 0, 1);
    statement_record* header = outer->block_first;
    EXPECT_EQ(chain_codes(header), (std::vector<int32_t>{op_do_index, op_do_initial, op_do_limit, op_do_step}));
    EXPECT_EQ(header->stmt_marks & (stmt_mark_vector | stmt_mark_concurrent), 0u);
    EXPECT_NE(header->stmt_marks & stmt_mark_made_serial, 0u);
    for (statement_record* s : loop_body(outer)) EXPECT_EQ(s->stmt_marks & stmt_mark_concurrent, 0u) << ir_dump();
    for (statement_record* s = inner->block_first->lexical_succ; s != inner->block_last; s = s->lexical_succ)
      EXPECT_NE(s->stmt_marks & stmt_mark_concurrent, 0u) << ir_dump();
    // Without the serial form restored the loop keeps its kind and its statements' kinds.
    EXPECT_EQ(outer->block_kind, vector ? block_kind_forall : block_kind_doall);
  }
}

// Restoring the serial form: a serial DO loop with DO flow; a kind-1 loop only changes kinds.
TEST_F(serial_loops_test, RestoredFormAndFlow) {
  struct form_case {
    const char* name;
    int32_t kind;
  };
  const form_case cases[] = {{"vector form", block_kind_forall},
                             {"concurrent", block_kind_doall},
                             {"second concurrent kind", block_kind_doall_group},
                             {"already serial", block_kind_wrapped_loop}};
  for (const form_case& c : cases) {
    SCOPED_TRACE(c.name);
    block_record* loop = parse_loop(function_with("for (i = 0; i < n; i++) { a[i] = b[i]; s = i; }\n    s = 0;"));
    ASSERT_NE(loop, nullptr);
    const std::vector<int32_t> entry_succs = flow_succ_numbers(loop->block_first);
    if (c.kind != block_kind_wrapped_loop) {
      engine_mark_concurrent(loop);
      loop->block_kind = c.kind;
    }
    parkit_set_loop_concurrency(loop, 1, 0, 1, 0, 0);
    EXPECT_EQ(loop->block_kind, block_kind_wrapped_loop);
    EXPECT_EQ(loop->block_first->type_of_statement, stmt_kind_do);
    EXPECT_EQ(loop->block_last->type_of_statement, stmt_kind_enddo);
    EXPECT_EQ(flow_succ_numbers(loop->block_first), entry_succs);
    EXPECT_EQ(flow_pred_numbers(loop->block_first).back(), stmt_ptr_to_num(loop->block_last, false));
    EXPECT_IR_CONSISTENT();
  }
}

// A body between a WAIT SYNC and a SEND SYNC on one variable: serial with 270305, the sync
// statements gone and the variable's flag bit 8 cleared; the test applies below cthreshold 100.
TEST_F(serial_loops_test, SynchronizedLoop) {
  struct sync_case {
    const char* name;
    int32_t cthreshold;
    bool same_variable;
    bool applies;
    bool serial;
  };
  const sync_case cases[] = {
      {"cthreshold 99", 99, true, true, true},
      {"cthreshold 100", 100, true, false, false},
      {"two variables", 50, false, true, false},
  };
  for (const sync_case& c : cases) {
    SCOPED_TRACE(c.name);
    command_line_option(option_serial_cthreshold, c.cthreshold);
    block_record* loop = parse_loop(function_with("for (i = 0; i < n; i++) { a[i] = b[i]; s = i; }"));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->cthreshold, c.cthreshold);
    engine_mark_concurrent(loop);
    const int32_t v = par_index(loop);
    symbol_record* r = sym_fetch(v);
    r->flags |= flag_generated;
    const int32_t w = c.same_variable ? v : v + 1;
    sync_statement(stmt_kind_wait_sync, v, loop->block_first->lexical_succ, nullptr);
    statement_record* send = sync_statement(stmt_kind_send_sync, w, nullptr, loop->block_last->lexical_pred);
    ASSERT_EQ(send->lexical_succ, loop->block_last);
    EXPECT_EQ(parkit_synchronized_test_applies(loop), c.applies);
    const bool serial = parkit_synchronized_test_applies(loop) && parkit_serialize_synchronized_loop(loop);
    EXPECT_EQ(serial, c.serial);
    EXPECT_EQ(messages_on(loop->block_first), c.serial ? std::vector<int32_t>{270305} : std::vector<int32_t>{});
    bool syncs_left = false;
    for (statement_record* s : loop_body(loop))
      syncs_left |= s->type_of_statement == stmt_kind_send_sync || s->type_of_statement == stmt_kind_wait_sync;
    EXPECT_EQ(syncs_left, !c.serial);
    if (c.serial) {
      EXPECT_EQ(sym_fetch(v)->flags & flag_generated, 0u);
    }
    EXPECT_IR_CONSISTENT();
  }
}

// An IF whose only branch became empty when the SEND and WAIT statements went disappears with its
// end; an ELSE whose branch became empty goes and its IF leads to the END IF.
TEST_F(serial_loops_test, BranchesEmptiedBySyncRemoval) {
  struct branch_case {
    const char* name;
    const char* body;
    bool logical_if;                 // the scalar assignment under a logical IF of its own
    std::vector<std::string> kinds;  // the loop's statements afterwards
  };
  const branch_case cases[] = {
      {"logical IF", "for (i = 0; i < n; i++) { a[i] = 1; s = 1; a[i] = 2; }", true, {"do", "assign", "assign", "enddo"}},
      {"block IF of one statement", "for (i = 0; i < n; i++) { a[i] = 1; if (b[i] > 0) s = 1; a[i] = 2; }", false,
       {"do", "assign", "assign", "enddo"}},
      {"block IF", "for (i = 0; i < n; i++) { a[i] = 1; if (b[i] > 0) { s = 1; s = 2; } a[i] = 2; }", false,
       {"do", "assign", "assign", "enddo"}},
      {"ELSE", "for (i = 0; i < n; i++) { if (b[i] > 0) a[i] = 1; else { s = 1; s = 2; } a[i] = 2; }", false,
       {"do", "if", "assign", "endif", "assign", "enddo"}},
      // Only the last branch goes: the IF left without a body stays.
      {"IF and ELSE", "for (i = 0; i < n; i++) { if (b[i] > 0) s = 1; else s = 2; a[i] = 2; }", false,
       {"do", "if", "endif", "assign", "enddo"}},
  };
  for (const branch_case& c : cases) {
    SCOPED_TRACE(c.name);
    block_record* loop = parse_loop(function_with(c.body));
    ASSERT_NE(loop, nullptr);
    engine_mark_concurrent(loop);
    // The body of the last branch becomes SEND / WAIT statements.
    const int32_t v = par_index(loop);
    for (statement_record* s : loop_body(loop)) {
      if (s->type_of_statement != stmt_kind_assignment) continue;
      const expression_node* t = s->stmt_expression->left_node();
      if (!op_is_reference(t->type_of_operation) || t->shape != expr_shape_scalar) continue;
      if (c.logical_if) {
        statement_record* if_stmt = nullptr;
        stmt_enclose_in_if(s, s, expr_make_op(expr_make_symref(v, op_ref_use), op_gt, expr_make_int_constant(0)),
                           s->line, if_stmt);
        ASSERT_EQ(if_stmt->type_of_statement, stmt_kind_logical_if);
      }
      s->type_of_statement = stmt_kind_send_sync;
      expr_dispose(s->stmt_expression);
      s->stmt_expression = expr_make_symref(v, op_ref_use);
    }
    parkit_set_loop_concurrency(loop, 1, 0, 1, 0, 0);
    std::vector<std::string> kinds;
    for (statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
      if (s->type_of_statement != stmt_kind_deleted) kinds.push_back(ir_kind_name(s->type_of_statement));
      if (s == loop->block_last) break;
    }
    EXPECT_EQ(kinds, c.kinds) << ir_dump();
    EXPECT_IR_CONSISTENT();
  }
}

// The pass: argument 1 serializes concurrent loops, 0 leaves them; vector-form loops become serial
// DO loops with either argument, unless their DO statement has the no-serialization bit.
TEST_F(serial_loops_test, TheSerializationPass) {
  struct pass_case {
    const char* name;
    int32_t argument;
    bool vector;
    bool no_serialization;
    int32_t kind;
  };
  const pass_case cases[] = {
      {"concurrent, argument 1", 1, false, false, block_kind_wrapped_loop},
      {"concurrent, argument 0", 0, false, false, block_kind_doall},
      {"vector form, argument 0", 0, true, false, block_kind_wrapped_loop},
      {"vector form, argument 1", 1, true, false, block_kind_wrapped_loop},
      {"vector form kept by its DO statement", 1, true, true, block_kind_forall},
  };
  for (const pass_case& c : cases) {
    SCOPED_TRACE(c.name);
    block_record* loop = parse_loop(function_with("for (i = 0; i < n; i++) { s = s + a[i]; b[i] = 0; }"));
    ASSERT_NE(loop, nullptr);
    engine_concurrent_reductions(loop);
    if (c.vector)
      engine_mark_vector(loop);
    else
      engine_mark_concurrent(loop);
    if (c.no_serialization) loop->block_first->stmt_flags |= stmt_flag_no_serialization;
    par_serialize_loop_forms(c.argument);
    EXPECT_EQ(loop->block_kind, c.kind);
    EXPECT_FALSE(parkit_initialised());
    if (c.kind == block_kind_wrapped_loop) {
      EXPECT_NE(loop->block_first->stmt_marks & stmt_mark_made_serial, 0u);
      EXPECT_EQ(loop->block_first->stmt_marks & (stmt_mark_vector | stmt_mark_concurrent), 0u);
      EXPECT_EQ(loop->block_flags & (c.vector ? block_flag_serialized_vector : block_flag_no_concurrent_reduction),
                c.vector ? block_flag_serialized_vector : 0u);
      // The sum is a plain update again.
      const statement_record* sum = loop_body(loop).front();
      EXPECT_EQ(ir_dump_expression(sum->stmt_expression).find("191"), std::string::npos) << ir_dump();
      EXPECT_NE(sum->stmt_flags & stmt_flag_restructured, 0u);
    }
    EXPECT_IR_CONSISTENT();
  }
}

// A concurrent loop without a concurrent reduction gets the no-concurrent-reduction mark.
TEST_F(serial_loops_test, NoConcurrentReductionMark) {
  for (const bool with_sum : {false, true}) {
    block_record* loop =
        parse_loop(function_with(with_sum ? "for (i = 0; i < n; i++) s = s + a[i];" : "for (i = 0; i < n; i++) a[i] = 0;"));
    ASSERT_NE(loop, nullptr);
    engine_concurrent_reductions(loop);
    engine_mark_concurrent(loop);
    EXPECT_EQ(serial_loop_has_conc_reduction(loop), with_sum);
    par_serialize_loop_forms(1);
    EXPECT_EQ((loop->block_flags & block_flag_no_concurrent_reduction) != 0, !with_sum);
  }
}

}  // namespace
}  // namespace lor::test
