#include "parallel/reduction_updates.hpp"

#include <algorithm>
#include <iterator>

#include "foundation/rtlib.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "parallel/guarded_reductions.hpp"
#include "parallel/runtime_names.hpp"
#include "parallel/serial.hpp"

namespace lor {
namespace {

bool is_update_node(int32_t op) { return op >= op_c_reduction && op <= op_a_reduction; }

// The call under the chain of reduction nodes of the value; nil when the chain ends otherwise.
expression_node* call_under_chain(expression_node* value) {
  expression_node* e = value;
  while (e != nullptr && is_update_node(e->type_of_operation)) e = e->right_node();
  return e != nullptr && e->type_of_operation == op_intrinsic_call ? e : nullptr;
}

const expression_node* argument(const expression_node* call, int32_t n) {
  const expression_node* cell = call->right_node();
  for (int32_t k = 1; cell != nullptr && cell->type_of_operation == op_list; ++k, cell = cell->right_node())
    if (k == n) return cell->left_node();
  return nullptr;
}

// The two-operand update of the codes 22, 35, 520 and 638; 0 for the other codes.
int32_t update_operator(int32_t code) {
  switch (code) {
    case serial_code_all: return op_and;
    case serial_code_any: return op_or;
    case serial_code_product: return op_multiply;
    case serial_code_sum: return op_add;
    default: return op_none;
  }
}

// The MAX and MIN families whose update is the call itself.
constexpr int32_t call_updates[] = {14,  15,  17,  18,  19,  20,  28,  29,  30,  31,  168,
                                    169, 308, 309, 310, 311, 358, 359, 360, 361, 427, 428,
                                    429, 430, 464, 465, 466, 474, 475, 476, 563, 564};
bool keeps_call(int32_t code) {
  return std::find(std::begin(call_updates), std::end(call_updates), code) != std::end(call_updates);
}

bool compare_and_update(int32_t code) { return code >= 381 && code <= 392; }

// The no-lock bit of the loop that holds the statement.
bool loop_has_no_locks(const statement_record* s) {
  for (const block_record* b = s->block; b != nullptr; b = b->block_outer)
    if (block_kind_is_do_loop(b->block_kind)) return (b->concurrency_flags & block_concurrency_no_locks) != 0;
  return false;
}

void replace_value(expression_node* assignment, expression_node* value) {
  expression_node* old = assignment->right_node();
  assignment->set_right_node(value);
  expr_dispose(old);
}

// The symbol of a runtime lock routine. A new one is made at file scope as a routine of the runtime
// returning void, which the printer declares, so that the printed program calls no undeclared
// routine; a symbol of that name that the source has is used as it stands.
int32_t lock_routine(const char* name) {
  int32_t number = 0;
  symbol_record* record = nullptr;
  const counted_string text = cs(name);
  // Made at file scope, where the scoped lookup of a routine's body does not see it.
  if (sym_lookup_text(text, number, text.length(), ns_ordinary) > 0) return number;
  if (sym_find_or_create(text, number, record, text.length(), ns_ordinary)) {
    sym_move_newest_to_outermost(number);
    runtime_names_declare_routine(number, record, false);
  }
  return number;
}

expression_node* lock_call_chain(const char* name) {
  expression_node* routine = expr_make_symref(lock_routine(name), op_ref_list);
  expression_node* call = expr_make_op(routine, op_subroutine_call, nullptr);
  expression_node* cell = expr_make_pair(0, nullptr);
  // The clause cell carries the call as its argument.
  expression_node* holder = expr_make_op(call, op_list, nullptr);
  holder->type = 0;
  cell->set_right_node(holder);
  return cell;
}

// A labelled target that only the statement before it falls into: no jump names its label.
bool target_only_falls_through(const statement_record* p) {
  if (p->type_of_statement != stmt_kind_target || p->flow_pred_count > 1 || p->flow_succ_count > 1) return false;
  if (p->flow_pred_count == 0) return true;
  const statement_record* q = p->flow_preds[0];
  return q == p->lexical_pred && !kind_is_jump(q->type_of_statement) && flow_is_default_succ(q, p);
}

}  // namespace

int32_t par_insert_lock_calls(statement_record* s) {
  statement_record* p = s->lexical_pred;
  statement_record* n = s->lexical_succ;
  const bool before_end =
      n != nullptr && (n->type_of_statement == stmt_kind_enddo ||
                       (n->type_of_statement == stmt_kind_end_do && n->block != nullptr &&
                        n->block->block_kind == block_kind_wrapped_loop));
  if (before_end) {
    // A label on the update that the loop's end carried too: the target goes when nothing jumps to it.
    if (p != nullptr && p->type_of_statement == stmt_kind_target && p->label != 0 && target_only_falls_through(p)) {
      delete_statement(p);
      p = s->lexical_pred;
    }
    n->label = 0;
  } else if (p != nullptr && p->type_of_statement == stmt_kind_target && p->label != 0) {
    statement_record* made = nullptr;
    stmt_create(made, stmt_kind_continue, nullptr, s->line, 0, s, nullptr, false, nullptr, nullptr);
  }
  p = s->lexical_pred;
  statement_record* lock_at = s;
  int32_t lock_line = s->line;
  if (p != nullptr && p->type_of_statement == stmt_kind_logical_if) {
    lock_at = p;
    lock_line = p->line;
  }
  statement_record* made = nullptr;
  stmt_create(made, stmt_kind_directive, lock_call_chain("m_lock"), lock_line, 0, lock_at, nullptr, false, nullptr,
              nullptr);
  statement_record* unlock_after = s;
  int32_t unlock_line = s->line;
  if (n != nullptr && n->type_of_statement == stmt_kind_end_logical_if) {
    unlock_after = n;
    unlock_line = n->line;
  }
  stmt_create(made, stmt_kind_directive, lock_call_chain("m_unlock"), unlock_line, 0, nullptr, unlock_after, false,
              nullptr, nullptr);
  return 0;
}

int32_t par_reduction_to_update(statement_record* s, int32_t lock_flag, int32_t skip_if_conversion) {
  if (s == nullptr || s->stmt_expression == nullptr || s->stmt_expression->type_of_operation != op_assign) return 0;
  expression_node* assignment = s->stmt_expression;
  expression_node* value = assignment->right_node();
  if (value == nullptr || !is_update_node(value->type_of_operation)) return 0;
  const int32_t target = expr_base_reference_symbol(assignment->left_node());
  expression_node* call = call_under_chain(value);
  const int32_t code = call != nullptr ? call->left_value() : 0;
  const bool locks = lock_flag != 0 && !loop_has_no_locks(s);
  int32_t result = 0;
  bool guarded = false;
  if (const int32_t op = update_operator(code); op != op_none) {
    expression_node* update = expr_make_op(expr_copy(argument(call, 1)), op, expr_copy(argument(call, 2)));
    update->type = call->type;
    update->shape = expr_shape_scalar;
    replace_value(assignment, update);
    result = target;
  } else if (keeps_call(code) || compare_and_update(code)) {
    replace_value(assignment, expr_copy(call));
    result = target;
    guarded = compare_and_update(code) && skip_if_conversion == 0;
  }
  if (result != 0 && locks) par_insert_lock_calls(s);
  s->stmt_flags |= stmt_flag_restructured;
  s->stmt_marks &= ~stmt_mark_concurrent;
  if (guarded) guarded_reductions_convert_serial(s);
  return result;
}

}  // namespace lor
