// DO-loop control, trip counts and loop forms.
#include "ir/loop_control.hpp"

#include <algorithm>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_code_names.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

constexpr int32_t msg_no_message = 290001;
constexpr int32_t msg_tripcount_not_constant = 230953;
constexpr int32_t constant_mode = 0x7ffff;

// An operator outside both ranges ends every walk along the clause chain in this code.
bool is_clause_cell(int32_t op) { return (op >= op_do_index && op <= op_do_step) || (op >= op_list_item &&
    op <= op_do_reduction); }

// Removes one marker level only. The result can be null, which constant_of accepts as not
// constant.
const expression_node* through_marker(const expression_node* e) {
  return e != nullptr && e->type_of_operation == op_substituted_pair ? e->right_node() : e;
}

bool constant_of(const expression_node* e, int32_t& value) {
  return e != nullptr && expr_constant_value(e, value, constant_mode);
}

bool fits32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// The outputs are cleared here because do_loop_control leaves them untouched when the loop has no
// first statement.
void header_control(const block_record* loop, int32_t& index, expression_node*& initial, expression_node*& limit,
                    expression_node*& step) {
  index = 0;
  initial = limit = step = nullptr;
  do_loop_control(loop->block_first, index, initial, limit, step);
}

// The expression a bound word stands for: a reference to the symbol, or a copy of the expression.
expression_node* bound_word_value(int32_t word) {
  // The word must not be 0. A positive word is a symbol number and a negative one an expression
  // number; the expression is copied because the block keeps its own tree and may serve several
  // placeholders.
  if (word > 0) return expr_make_symref(word, op_ref_use);
  return expr_copy(expr_num_to_ptr(-word, false));
}

}  // namespace

bool block_kind_is_do_loop(int32_t kind) { return kind == block_kind_wrapped_loop || (kind >= block_kind_forall &&
    kind <= block_kind_recurrence); }

void do_loop_control(const statement_record* stmt, int32_t& index, expression_node*& initial,
                     expression_node*& limit, expression_node*& step) {
  if (stmt == nullptr) return;
  do_control_from_list(stmt->stmt_expression, index, initial, limit, step);
}

bool do_index_is_unsigned(const statement_record* stmt) {
  int32_t index = 0;
  expression_node* initial = nullptr;
  expression_node* limit = nullptr;
  expression_node* step = nullptr;
  do_loop_control(stmt, index, initial, limit, step);
  // The index stays 0 for a null statement or a chain without an index cell, and the answer is
  // then false.
  const c_type_node* type = index > 0 ? ctype_of_symbol(index, true) : nullptr;
  return type != nullptr && (type->qualifiers & ctype_qualifier_unsigned) != 0;
}

void do_control_from_list(const expression_node* first, int32_t& index, expression_node*& initial,
                          expression_node*& limit, expression_node*& step) {
  index = 0;
  initial = limit = step = nullptr;
  for (const expression_node* c = first; c != nullptr && is_clause_cell(c->type_of_operation); c = c->right_node()) {
    switch (c->type_of_operation) {
      case op_do_index: {
        const expression_node* ref = c->left_node();
        index = ref != nullptr ? ref->right_value() : 0;
        break;
      }
      case op_do_initial: initial = c->left_node(); break;
      case op_do_limit: limit = c->left_node(); break;
      case op_do_step: step = c->left_node(); break;
      default: break;
    }
  }
}

// For bounds 1 and 10 with step 3 the difference is 9 and the count (9 + 3) / 3 = 4. A loop that
// does not run can give zero or a negative count: 10 to 1 by 1 gives (-9 + 1) / 1 = -8, so callers
// must compare with 1 rather than test for nonzero. On failure count is not written.
bool do_trip_count(const expression_node* initial, const expression_node* limit, const expression_node* step,
                   int32_t& count) {
  int32_t step_value = 1;
  if (step != nullptr && !constant_of(through_marker(step), step_value)) return false;
  if (step_value == 0 || initial == nullptr || limit == nullptr) return false;
  // The subtraction is built from copies, so simplifying and disposing of it leaves the loop
  // header as it was.
  expression_node* d =
      expr_make_op(expr_copy(through_marker(limit)), op_subtract, expr_copy(through_marker(initial)));
  d = upcall::expr_take_simplified(d);
  int32_t difference = 0;
  bool known = constant_of(d, difference);
  expr_dispose(d);
  if (!known) {
    // Two constant bounds have a constant difference, whether or not the simplifier folds it.
    int32_t l = 0, i = 0;
    if (!constant_of(through_marker(limit), l) || !constant_of(through_marker(initial), i)) return false;
    // The difference of two 32-bit bounds may need 33 bits: 2147483647 minus -1 is 2147483648,
    // which is refused instead of wrapping.
    const std::int64_t wide = static_cast<std::int64_t>(l) - i;
    if (!fits32(wide)) return false;
    difference = static_cast<int32_t>(wide);
    known = true;
  }
  // Adding the step can also leave the 32-bit range. A difference of 2147483647 with step 1 gives
  // 2147483648, so the sum is formed in 64 bits and the quotient checked before it is narrowed.
  const std::int64_t c = (static_cast<std::int64_t>(difference) + step_value) / step_value;
  if (!fits32(c)) return false;
  count = static_cast<int32_t>(c);
  return true;
}

bool do_loop_runs_once_or_more(const block_record* loop) {
  if ((loop->block_flags2 & block_flag2_zero_trip) == 0) return true;
  // A block marked zero-trip that is no DO loop has no control to evaluate, so nothing can be
  // shown about it.
  if (!block_kind_is_do_loop(loop->block_kind)) return false;
  int32_t index = 0;
  expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
  header_control(loop, index, initial, limit, step);
  int32_t count = 0;
  return do_trip_count(initial, limit, step, count) && count >= 1;
}

// Only negative words own an expression; positive ones name symbols and are just cleared. Zeroing
// each word keeps a later call from disposing of the same expression twice.
void block_dispose_bounds(block_record* block, bool this_only) {
  if (block == nullptr) return;
  for (int32_t& word : block->bound_expressions) {
    if (word < 0) {
      expression_node* e = expr_num_to_ptr(-word, false);
      expr_dispose(e);
    }
    word = 0;
  }
  if (this_only) return;
  // The recursion covers the inner blocks at every depth, but the siblings of the block first
  // passed in are left alone.
  for (block_record* c = block->block_inner; c != nullptr; c = c->block_next) block_dispose_bounds(c, false);
}

// Rewrites the tree in place through the reference, so the caller must store the node back into
// its parent, as the two recursive steps do.
void expr_expand_tripcount_ref(expression_node*& node, block_record* loop) {
  expression_node* n = node;
  if (n == nullptr) return;
  const int32_t op = n->type_of_operation;
  if ((op == op_tripcount || op == op_raw_tripcount) && n->left_block() == loop) {
    const int32_t first = op == op_tripcount ? block_bound_tripcount : block_bound_raw_tripcount;
    // The count is computed on demand at the first placeholder; later ones find the word already
    // set.
    if (loop->bound_expressions[first] == 0) {
      std::intptr_t scratch = 0;
      upcall::bounds_normalise_loop(loop, scratch, first);
    }
    // If the wanted count is still unknown after normalising, the loop's other count stands in for
    // it.
    const int32_t other = first == block_bound_tripcount ? block_bound_raw_tripcount : block_bound_tripcount;
    const int32_t word = loop->bound_expressions[first] != 0 ? loop->bound_expressions[first]
                                                             : loop->bound_expressions[other];
    // Without a count the placeholder stays: an operand is never left empty.
    if (word == 0) return;
    // Just the placeholder node is freed, because its left field refers to the block, which must
    // survive.
    expr_free_node(node);
    node = bound_word_value(word);
    return;
  }
  if (op_has_left(op)) {
    // The operand is copied to a local variable, since the recursion may replace it, and is then
    // written back.
    expression_node* l = n->left_node();
    expr_expand_tripcount_ref(l, loop);
    n->set_left_node(l);
  }
  if (op_has_right(op)) {
    expression_node* r = n->right_node();
    expr_expand_tripcount_ref(r, loop);
    n->set_right_node(r);
  }
}

// Walks the whole unit rather than the loop's own statements, so placeholders before or after the
// loop are replaced too. The end test follows the work, so the last statement is included.
void block_expand_tripcount_refs(block_record* loop) {
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement < stmt_kind_first_nonexecutable) expr_expand_tripcount_ref(s->stmt_expression, loop);
    if (s == current_unit_globals.last_statement) break;
  }
}

void stmt_range_fix_sync_calls(block_record* block, statement_record* first, statement_record* last) {
  if (block == nullptr || (block->block_kind != block_kind_doall &&
      block->block_kind != block_kind_doall_group)) return;
  if (switch_block.concurrentize_switch == 0) return;
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_assignment && s->stmt_expression != nullptr) {
      const expression_node* value = s->stmt_expression->right_node();
      // The reduction operators form one contiguous code range, and only one at the top of the
      // assigned value is recognised, not one nested deeper.
      if (value != nullptr && value->type_of_operation >= op_c_reduction && value->type_of_operation <= op_a_reduction)
        upcall::par_reduction_to_update(s, 0, 0);
    }
    if (s == last) break;
  }
}

// Turns a straight run of statements into a loop in the flow graph. If the flow was entry to h,
// through the body to t, then to exit, h ends with predecessors {entry, t} and successors {body,
// exit}, and t leads back to h. The entry, body and exit links are read from slot 0 of the old
// arrays.
void stmt_form_do_pair(block_record* loop) {
  statement_record* h = loop->block_first;
  statement_record* t = loop->block_last;
  h->stmt_marks &= ~(stmt_mark_concurrent | stmt_mark_vector);
  msg_report_stmt(msg_no_message, h);
  flow_link_array preds = flow_new_pred_array(2);
  preds[0] = h->flow_pred_count > 0 ? h->flow_preds[0] : nullptr;
  preds[1] = t;
  // The exit must be saved before t's successor is redirected to the header below, or the link
  // would be lost.
  statement_record* exit = t->flow_succ_count > 0 ? t->flow_succs[0] : nullptr;
  // The header gains one edge in each direction, so it gets new two-element arrays instead of
  // writing past its old ones.
  flow_link_array succs = flow_new_succ_array(2);
  succs[0] = h->flow_succ_count > 0 ? h->flow_succs[0] : nullptr;
  succs[1] = exit;
  // The loop is now left from the header, so the exit's predecessor entry changes from t to h. One
  // entry is replaced, matching the single edge that moved.
  if (exit != nullptr) {
    for (int32_t i = 0; i < exit->flow_pred_count; ++i) {
      if (exit->flow_preds[i] == t) {
        exit->flow_preds[i] = h;
        break;
      }
    }
  }
  if (t->flow_succ_count > 0) t->flow_succs[0] = h;
  h->type_of_statement = stmt_kind_do;
  h->flow_pred_count = 2;
  h->flow_succ_count = 2;
  h->flow_preds = preds;
  h->flow_succs = succs;
  t->type_of_statement = stmt_kind_enddo;
  loop->block_kind = block_kind_wrapped_loop;
}

// Relies on the layout that stmt_form_do_pair builds: slot 0 of the header's arrays holds the
// entry and the body, slot 1 the back edge and the exit.
void block_convert_to_doall(block_record* loop) {
  statement_record* h = loop->block_first;
  statement_record* t = loop->block_last;
  loop->block_kind = block_kind_doall;
  h->type_of_statement = stmt_kind_doall;
  t->type_of_statement = stmt_kind_end_doall;
  // The exit is read while the successor count still covers slot 1; the counts are cut to 1 just
  // below.
  statement_record* exit = h->flow_succ_count > 1 ? h->flow_succs[1] : nullptr;
  // Lowering the counts drops the back edge and the exit edge without touching the arrays.
  h->flow_pred_count = 1;
  h->flow_succ_count = 1;
  // Both ends of the exit edge move together: t now leads to the exit, and the exit's entries for
  // h become t.
  if (t->flow_succ_count > 0) t->flow_succs[0] = exit;
  if (exit != nullptr)
    for (int32_t i = 0; i < exit->flow_pred_count; ++i)
      if (exit->flow_preds[i] == h) exit->flow_preds[i] = t;
}

bool do_bounds_detach_index(block_record* loop) {
  statement_record* h = loop->block_first;
  // Fewer than two predecessors means that the header has no back edge, so its bounds are left
  // alone, as are those of a loop marked not optimized.
  if (h == nullptr || h->flow_pred_count < 2 || (loop->block_flags2 & block_flag2_not_optimized) != 0)
    return false;
  int32_t index = 0;
  expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
  do_loop_control(h, index, initial, limit, step);
  // All three bounds are tested before any is moved, because a move rewrites the header's cells.
  // In DO i = 1, i + 5 only the limit reads i, so temp = i + 5 goes before the loop and the limit
  // becomes temp.
  const bool in_initial = expr_reads_symbol(index, initial);
  const bool in_limit = expr_reads_symbol(index, limit);
  const bool in_step = expr_reads_symbol(index, step);
  if (in_initial) do_bound_to_temp(h, op_do_initial);
  if (in_limit) do_bound_to_temp(h, op_do_limit);
  if (in_step) do_bound_to_temp(h, op_do_step);
  return in_initial || in_limit || in_step;
}

void do_bound_to_temp(statement_record* do_stmt, int32_t clause_op) {
  for (expression_node* c = do_stmt->stmt_expression; c != nullptr && is_clause_cell(c->type_of_operation);
       c = c->right_node()) {
    if (c->type_of_operation != clause_op) continue;
    // The bound is not copied: its tree becomes the right side of the new assignment, and the cell
    // is then pointed at the reference, so the tree keeps a single parent.
    expression_node* bound = c->left_node();
    const int32_t temp = sym_new_temp_like(bound, false);
    expression_node* r = expr_make_symref(temp, op_ref_use);
    stmt_insert_bound_temp(do_stmt, r, bound);
    c->set_left_node(r);
  }
}

statement_record* stmt_insert_bound_temp(statement_record* do_stmt, expression_node* reference,
                                         expression_node* bound) {
  // The reference itself goes into the DO header as a use, so the assignment needs its own copy,
  // marked as a definition.
  expression_node* target = expr_copy(reference);
  target->type_of_operation = op_ref_def;
  statement_record* s = nullptr;
  stmt_create(s, stmt_kind_assignment, expr_make_op(target, op_assign, bound), do_stmt->line, 0, do_stmt, nullptr,
              false, nullptr, nullptr);
  // The loop list is set up only if it was not already in use, and its flag is cleared again in
  // that case, so the caller finds it in the state it was in.
  const bool was_initialised = upcall::looplist_initialised();
  if (!was_initialised) upcall::looplist_init();
  upcall::looplist_add_local_to_loops(reference->right_value(), s->block, 0);
  if (!was_initialised) upcall::looplist_clear_initialised();
  return s;
}

void block_replace_parent_ref(block_record* first, block_record* new_block, const block_record* old_block) {
  blocks_walk_preorder(first, [new_block, old_block](block_record* b) {
    if (b->related_block == old_block) b->related_block = new_block;
  });
}

void block_check_constant_tripcounts(block_record* first) {
  // Returning false prunes the subtree of a loop that is already marked. A loop marked during this
  // walk returns true, so its inner loops are still checked and reported themselves.
  blocks_walk_preorder_pruned(first, [](block_record* b) {
    if ((b->block_flags2 & block_flag2_not_optimized) != 0) return false;
    if (block_kind_is_do_loop(b->block_kind) && block_tripcount_not_constant(b)) {
      b->block_flags &= ~block_flags_parallel_candidates;
      b->block_flags2 |= block_flag2_not_optimized;
      msg_report_stmt(msg_tripcount_not_constant, b->block_first);
    }
    return true;
  });
}

// Answers true only when the count should be constant but cannot be evaluated; a loop whose count
// simply depends on run-time values gives false. A step that is not constant, a missing bound, or
// just one constant bound therefore ends in false.
bool block_tripcount_not_constant(const block_record* loop) {
  int32_t index = 0;
  expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
  header_control(loop, index, initial, limit, step);
  int32_t step_value = 1;
  if (step != nullptr && !constant_of(step, step_value)) return false;
  int32_t value = 0;
  const bool limit_constant = constant_of(limit, value);
  const bool initial_constant = constant_of(initial, value);
  if (limit == nullptr || initial == nullptr) return false;
  // Two variable bounds may still differ by a constant: n and n + 5 give 5. Only then, and with a
  // step other than 1, is the step added to see whether the sum still folds.
  if (!limit_constant && !initial_constant) {
    expression_node* e = expr_make_op(expr_copy(limit), op_subtract, expr_copy(initial));
    bool result = false;
    if (upcall::simplify_expr(e, 0, constant_mode) && e != nullptr && e->type_of_operation == op_constant &&
        step_value != 1) {
      e = expr_make_op(e, op_add, expr_make_int_constant(step_value));
      const bool changed = upcall::simplify_expr(e, 0, constant_mode);
      result = !(changed && e != nullptr && e->type_of_operation == op_constant);
    }
    expr_dispose(e);
    return result;
  }
  if (limit_constant != initial_constant) return false;
  // The test is limited to operands whose type codes start at type_int; any lower code ends in
  // false.
  if (initial->type < type_int || limit->type < type_int || (step != nullptr && step->type < type_int)) return false;
  expression_node* e = expr_make_op(expr_copy(limit), op_subtract, expr_copy(initial));
  // With a step of 1 or none the plain difference decides, because adding 1 and dividing by 1
  // cannot change whether it folds. Bounds 1 and 10 with step 3 build (10 - 1 + 3) / 3.
  if (step != nullptr && step_value != 1)
    e = expr_make_op(expr_make_op(e, op_add, expr_copy(step)), op_divide, expr_copy(step));
  upcall::simplify_expr(e, 0, constant_mode);
  // Over constant bounds the count evaluates unless it divides by a step of 0, whether or not the
  // simplifier folds it.
  const bool folds = (e != nullptr && e->type_of_operation == op_constant) || constant_of(e, value) ||
                     step == nullptr || step_value != 0;
  expr_dispose(e);
  return !folds;
}

// Works in two passes. The first accepts only constants, plain scalars and simple arithmetic, and
// collects the scalars; the second searches the loop's statements for a definition of one of them.
// Both use explicit stacks instead of recursion.
bool expr_unchanged_over_loop(const expression_node* e, const block_record* loop) {
  std::vector<const expression_node*> pending{e};
  std::vector<int32_t> symbols;
  while (!pending.empty()) {
    const expression_node* n = pending.back();
    pending.pop_back();
    // A missing operand counts as unknown, so a null expression gives false; a caller that treats
    // an absent bound as unchanged must test for null first.
    if (n == nullptr) return false;
    const int32_t op = n->type_of_operation;
    if (op == op_constant) continue;
    if (op == op_ref_use) {
      const int32_t sym = n->right_value();
      const symbol_record* r = sym_fetch(sym);
      // These symbols could change without a visible assignment in the loop, through a pointer, a
      // call or shared storage, so the second pass could not vouch for them.
      if (r == nullptr || r->shape != shape_scalar ||
          (r->flags & (flag_pointer_based | flag_call_visible | flag_equivalenced | flag_volatile)) != 0 ||
          (r->flags2 & flags2_aliased) != 0 || upcall::ptr_symbol_is_address_taken(sym))
        return false;
      symbols.push_back(sym);
      continue;
    }
    if (op == op_add || op == op_subtract || op == op_multiply || op == op_divide || op == op_mod) {
      pending.push_back(n->left_node()), pending.push_back(n->right_node());
    } else if (op == op_negate || op == op_paren || op == op_cast) {
      // The unary operators keep their operand on the right, so the left side is not visited.
      pending.push_back(n->right_node());
    } else {
      return false;
    }
  }
  // The scan starts at the header and includes the last statement, so a definition in either one
  // counts.
  for (const statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
    std::vector<const expression_node*> nodes{s->stmt_expression};
    while (!nodes.empty()) {
      const expression_node* n = nodes.back();
      nodes.pop_back();
      // Null is harmless here, unlike in the first pass: it is just a statement without an
      // expression or an empty operand.
      if (n == nullptr) continue;
      const int32_t op = n->type_of_operation;
      // A reference of kind op_ref_read is treated as changing its symbol, just like a definition.
      if ((op == op_ref_def || op == op_ref_read) &&
          std::find(symbols.begin(), symbols.end(), n->right_value()) != symbols.end())
        return false;
      if (op_has_right(op)) nodes.push_back(n->right_node());
      if (op_has_left(op)) nodes.push_back(n->left_node());
    }
    if (s == loop->block_last) break;
  }
  return true;
}

bool do_bounds_unchanged_over_loop(const block_record* loop, const block_record* over) {
  int32_t index = 0;
  expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
  do_loop_control(loop->block_first, index, initial, limit, step);
  // Absent parts are skipped: a missing step means 1, which cannot change.
  for (const expression_node* e : {initial, limit, step})
    if (e != nullptr && !expr_unchanged_over_loop(e, over)) return false;
  return true;
}

}  // namespace lor
