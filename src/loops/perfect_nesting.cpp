// Perfectnesting: loop-nest primitives (see the header).
#include "loops/perfect_nesting.hpp"

#include <cstdint>

#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "loops/loop_clauses.hpp"

namespace lor {

// --- The unroller's routines. ---

namespace {

struct nesting_state {
  bool initialised = false;
  block_record* loop = nullptr;  // the module's global: the loop under work
};

nesting_state nesting;

}  // namespace

void nesting_module_reset() { nesting = nesting_state{true, nullptr}; }
bool nesting_initialised() { return nesting.initialised; }
void nesting_clear_initialised() { nesting.initialised = false; }

void nest_substitute_index(expression_node*& holder, block_record* loop, const expression_node* iteration,
                           int32_t index, const expression_node* replacement) {
  expression_node* e = holder;
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if ((op == op_ref_use || op == op_ref_read) && e->right_value() == index) {
    if (replacement == nullptr) return;
    expr_dispose(holder);
    holder = expr_copy(replacement);
    return;
  }
  if (op == op_loop_index && e->left_block() == loop) {
    if (iteration == nullptr) return;
    expr_dispose(holder);
    holder = expr_copy(iteration);
    return;
  }
  if (op == op_subscript) {
    const expression_node* base = e->left_node();
    const symbol_record* r = base != nullptr && op_is_reference(base->type_of_operation)
                                 ? sym_fetch(base->right_value())
                                 : nullptr;
    if (r != nullptr && (r->flags & flag_expansion) != 0) {
      if (r->origin == 0 && r->value_expr != nullptr) return;
      int32_t skip = 0;
      if (r->origin != 0) skip = r->rank - sym_fetch(r->origin)->rank;
      expr_word* slot = e->right_slot();
      // The subscripts stand in a chain of list cells; the expansion's own dimensions come first.
      while (slot->node() != nullptr && slot->node()->type_of_operation == op_list && skip-- > 0)
        slot = slot->node()->right_slot();
      expression_node* rest = slot->node();
      nest_substitute_index(rest, loop, iteration, index, replacement);
      slot->set_node(rest);
      return;
    }
  }
  if (op_has_left(op)) {
    expression_node* l = e->left_node();
    nest_substitute_index(l, loop, iteration, index, replacement);
    e->set_left_node(l);
  }
  if (op_has_right(op)) {
    expression_node* r = e->right_node();
    nest_substitute_index(r, loop, iteration, index, replacement);
    e->set_right_node(r);
  }
}

void nest_substitute_index_range(statement_record* first, statement_record* last, block_record* loop,
                                 const expression_node* iteration, int32_t index,
                                 const expression_node* replacement) {
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    nest_substitute_index(s->stmt_expression, loop, iteration, index, replacement);
    if (s == last) break;
  }
}

int32_t nest_new_int_temp() {
  const int32_t configured = switch_block.integer_size == 8 ? 15 : 14;
  return sym_new_temp(configured > 14 ? configured : 14, false);
}

void unroll_guard_one_trip(block_record* loop) {
  statement_record* d = loop->block_first;
  int32_t index = 0;
  expression_node *lower = nullptr, *upper = nullptr, *step = nullptr;
  do_loop_control(d, index, lower, upper, step);
  int32_t step_value = 1;
  if (step != nullptr && !expr_constant_value(step, step_value, 0)) return;
  if (step_value == 0 || lower == nullptr || upper == nullptr) return;
  expression_node* index_ref = loop_clause(d->stmt_expression, op_do_index)->left_node();
  expression_node* guard = step_value > 0 ? expr_make_op(expr_copy(upper), op_ge, expr_copy(lower))
                                          : expr_make_op(expr_copy(lower), op_ge, expr_copy(upper));
  statement_record* if_stmt = nullptr;
  stmt_enclose_in_if(d, loop->block_last, guard, d->line, if_stmt);
  // The chain is rebuilt: index, lower, upper = lower, and the step when there is one.
  expression_node* chain = expr_make_op(
      expr_copy(index_ref), op_do_index,
      expr_make_op(expr_copy(lower), op_do_initial,
                   expr_make_op(expr_copy(lower), op_do_limit,
                                step != nullptr ? expr_make_op(expr_copy(step), op_do_step, nullptr) : nullptr)));
  expression_node* old = d->stmt_expression;
  d->stmt_expression = chain;
  expr_dispose(old);
  block_dispose_bounds(loop, true);
}

// --- End of the unroller's routines. ---

}  // namespace lor
