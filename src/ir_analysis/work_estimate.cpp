/*
 * Walks expression trees, sorts their nodes into counters and turns the counters into one weighted
 * amount of work. An estimate starts in par_estimate_work, which clears the counters, notes the
 * loop and its index symbol, and sends one expression, or the expression of each statement in a
 * range, through count_tree and count_node. weighted_work then combines the counters with the
 * weights. All of this goes through one state shared by the functions, so a new estimate
 * overwrites the counters of the one before, while par_count_expression_ops adds to whatever they
 * hold.
 */
#include "ir_analysis/work_estimate.hpp"

#include <algorithm>
#include <limits>

#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"

namespace lor {
namespace {

struct work_estimate_state {
  work_estimate_counts counts;
  const block_record* loop = nullptr;  // the loop being estimated
  int32_t index = 0;                   // its index symbol
};
work_estimate_state st;

bool is_complex_type(int32_t type) { return type_is_complex(type); }

bool is_arithmetic(int32_t op) {
  return op == op_negate || (op >= op_add && op <= op_bit_neqv) || (op >= op_question && op <= op_typed_like_operand) ||
         op == op_default_int_unary2 || op == op_default_real_unary;
}

// One node (not its operands).
void count_node(const expression_node* e) {
  const int32_t op = e->type_of_operation;
  const std::uint32_t weight = is_complex_type(e->type) ? 2 : 1;
  work_estimate_counts& c = st.counts;
  // A reference is settled here: its shape makes it an array or a scalar reference, and a scalar
  // one that names the loop's index adds nothing. With no index known (0), every scalar reference
  // counts.
  if (op_is_reference(op)) {
    if (e->shape == expr_shape_array)
      c.array_references += weight;
    else if (st.index == 0 || e->right_value() != st.index)
      c.scalar_references += weight;
    return;
  }
  if (is_arithmetic(op)) {
    c.arithmetic += weight;
    return;
  }
  switch (op) {
    case op_subscript:
      c.subscripts += weight;
      return;
    case op_call:
    case op_subroutine_call:
      c.calls += 1;
      return;
    case op_intrinsic_call: {
      std::uint32_t flags = 0;
      intrinsic_flags(e->left_value(), flags);
      if ((flags & intrinsic_flag_inline) != 0)
        c.arithmetic += weight;
      else
        c.intrinsic_calls += weight;
      // A side effect counts as a call on top of the category chosen above.
      if ((flags & intrinsic_flag_side_effect) != 0) c.calls += 1;
      return;
    }
    case op_tripcount:
    case op_loop_index:
    case op_raw_tripcount:
      // These nodes name a loop in their left operand. The estimated loop's own are free, like its
      // index; another loop's cost a scalar reference.
      if (e->left_block() != st.loop) c.scalar_references += weight;
      return;
    case op_constant:
      c.scalar_references += weight;
      return;
    case op_assign:
      c.assignments += weight;
      return;
    case op_function_call: {
      c.intrinsic_calls += weight;
      const expression_node* callee = e->left_node();
      // The call is counted unless the callee is a plain reference to a symbol flagged as a
      // builtin routine; in doubt pure stays false.
      bool pure = false;
      if (callee != nullptr && op_is_reference(callee->type_of_operation) && callee->right_value() > 0)
        pure = (sym_fetch(callee->right_value())->flags & flag_builtin_routine) != 0;
      if (!pure) c.calls += 1;
      return;
    }
    default:
      return;
  }
}

// For x + 1 with a scalar x that is not complex, the add gives one arithmetic operation, and x and
// the constant give one scalar reference each. Looping over the right operand keeps a long list
// from deepening the recursion.
void count_tree(const expression_node* e) {
  // Left operands recursively, right operands (list chains) in the loop.
  while (e != nullptr) {
    count_node(e);
    const int32_t op = e->type_of_operation;
    if (op_has_left(op)) count_tree(e->left_node());
    e = op_has_right(op) ? e->right_node() : nullptr;
  }
}

int32_t weighted_work(const work_estimate_counts& c) {
  const switch_block_type& w = switch_block;
  const std::uint32_t terms[][2] = {
      {c.if_statements, static_cast<std::uint32_t>(w.work_weight_if)},
      {c.arithmetic, static_cast<std::uint32_t>(w.work_weight_arithmetic)},
      {c.assignments, static_cast<std::uint32_t>(w.work_weight_assignment)},
      {c.intrinsic_calls, static_cast<std::uint32_t>(w.work_weight_intrinsic)},
      {c.subscripts, static_cast<std::uint32_t>(w.work_weight_subscript)},
      {c.calls, static_cast<std::uint32_t>(w.work_weight_call)},
      {c.array_references, static_cast<std::uint32_t>(w.work_weight_array_reference)},
      {c.scalar_references, static_cast<std::uint32_t>(w.work_weight_scalar_reference)},
  };
  // Each product is taken in 64 bits: 3 arithmetic nodes of weight 2 and 1 assignment of weight 4
  // sum to 10.
  std::uint64_t sum = 0;
  for (const auto& t : terms) sum += static_cast<std::uint64_t>(t[0]) * t[1];
  return static_cast<int32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<int32_t>::max()));
}

}  // namespace

int32_t par_loop_index_symbol(const block_record* block) {
  if (block == nullptr || !block_kind_is_do_loop(block->block_kind) || block->block_first == nullptr) return 0;
  for (const expression_node* cell = block->block_first->stmt_expression; cell != nullptr;) {
    const int32_t op = cell->type_of_operation;
    if (op == op_do_index) {
      const expression_node* ref = cell->left_node();
      return ref != nullptr && op_is_reference(ref->type_of_operation) ? ref->right_value() : 0;
    }
    // A cell outside the DO control operators ends the search, so a chain without an index cell
    // gives 0.
    if (op < op_do_index || op > op_do_reduction) return 0;
    cell = cell->right_node();
  }
  return 0;
}

void par_count_expression_ops(const expression_node* expression) { count_tree(expression); }

void par_estimate_work(block_record* loop, int32_t& work, int32_t& calls, statement_record* first,
                       statement_record* last, const expression_node* expression) {
  st.counts = work_estimate_counts{};
  st.loop = loop;
  st.index = par_loop_index_symbol(loop);
  if (expression != nullptr) {
    count_tree(expression);
  } else {
    // Starting after the DO statement keeps the loop's own bounds and step out of the count.
    if (first == nullptr && loop != nullptr && loop->block_first != nullptr) first = loop->block_first->lexical_succ;
    if (last == nullptr && loop != nullptr) last = loop->block_last;
    for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
      count_tree(s->stmt_expression);
      if (s->type_of_statement == stmt_kind_logical_if || s->type_of_statement == stmt_kind_block_if)
        st.counts.if_statements += 1;
      // The test follows the counting, so last is included. If last is not met, the walk runs to
      // the end of the lexical list.
      if (s == last) break;
    }
  }
  work = weighted_work(st.counts);
  calls = static_cast<int32_t>(std::min<std::uint32_t>(st.counts.calls, std::numeric_limits<int32_t>::max()));
}

// Refers to the live counters, so a caller who needs them past the next estimate must copy them.
const work_estimate_counts& par_last_work_counts() { return st.counts; }

void work_estimate_reset() { st = work_estimate_state{}; }

}  // namespace lor
