#include "parallel/outer_loop_scan.hpp"

#include "c_types/ctypeutil.hpp"
#include "foundation/message_texts.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "parallel/min_concurrent_evaluator.hpp"
#include "parallel/parallel_loop_kit.hpp"
#include "parallel/serial_loops.hpp"

namespace lor {
namespace {

struct outer_loop_scan_state {
  int32_t depth = 0;  // concurrent loops around the block being visited
};
outer_loop_scan_state st;

constexpr int32_t msg_class_loop_kept = 9;  // the listing's NO lines

// The reason an outermost concurrent loop stays serial, 0 when none; the loops in such a loop are
// scanned as outermost ones.
// - The processors' bounds of an unsigned index wrap at 0 and at the type's largest value (a
//   descending loop's last chunk ended below 0 and ran no trip).
// - Its microtask would be a routine of its own, which cannot write a type declared in this one.
int32_t kept_serial_text(const block_record* loop) {
  if (do_index_is_unsigned(loop->block_first)) return home_text_unsigned_index_serial;
  const statement_record* end = loop->block_last != nullptr ? loop->block_last->lexical_succ : nullptr;
  if (ctype_statements_use_local_type_names(loop->block_first, end)) return home_text_routine_type_serial;
  return 0;
}

}  // namespace

void outer_loop_scan_module_reset() { st = outer_loop_scan_state{}; }

void par_scan_outer_loops() {
  st.depth = 0;
  parkit_module_init();
  if (current_unit_globals.root_block != nullptr) par_scan_blocks(current_unit_globals.root_block);
  parkit_clear_initialised();
}

void par_scan_blocks(block_record* first) {
  for (block_record* b = first; b != nullptr; b = b->block_next) {
    const int32_t kept_serial = b->block_kind == block_kind_doall && st.depth == 0 ? kept_serial_text(b) : 0;
    if (kept_serial != 0) {
      parkit_set_loop_concurrency(b, 1, msg_class_loop_kept * 10000 + kept_serial, 1, 0, 1);
      if (b->block_inner != nullptr) par_scan_blocks(b->block_inner);
    } else if (b->block_kind == block_kind_doall) {
      par_minwork_test_loop(b);
      ++st.depth;
      if (b->block_inner != nullptr) par_scan_blocks(b->block_inner);
      --st.depth;
    } else if (b->block_inner != nullptr) {
      par_scan_blocks(b->block_inner);
    }
  }
}

void par_minwork_test_loop(block_record* loop) {
  if (st.depth != 0) return;
  expression_node* condition = nullptr;
  if (mincon_evaluate(loop, condition) == 0) {
    expr_dispose(condition);
    parkit_set_loop_concurrency(loop, 1, msg_too_little_concurrent_code, 1, 0, 1);
  } else if (condition != nullptr) {
    par_attach_loop_condition(loop->block_first->stmt_expression, condition);
  }
}

bool par_find_condition_cell(expression_node* chain, expression_node*& cell) {
  cell = nullptr;
  for (expression_node* c = chain; c != nullptr; c = c->right_node()) {
    const int32_t op = c->type_of_operation;
    if (op == op_do_if) {
      cell = c;
      return true;
    }
    // The condition's place: after every cell that comes before it in the chain's order.
    const int32_t rank = do_clause_rank(op);
    if (rank == 0 || rank > do_clause_rank(op_do_if)) break;
    cell = c;
  }
  return false;
}

void par_attach_loop_condition(expression_node* chain, expression_node* condition) {
  if (chain == nullptr || condition == nullptr) {
    expr_dispose(condition);
    return;
  }
  expression_node* cell = nullptr;
  if (par_find_condition_cell(chain, cell)) {
    expression_node* both = expr_make_op(cell->left_node(), op_and, condition);
    both->shape = expr_shape_scalar;
    cell->set_left_node(both);
    return;
  }
  if (cell == nullptr) ir_internal_error("Error in DO expr");
  expression_node* made = expr_make_op(condition, op_do_if, cell->right_node());
  made->type = 0;
  made->shape = 0;
  cell->set_right_node(made);
}

}  // namespace lor
