/*
 * Finds IFs of the form v != k, with k 0 or 1, whose body would change nothing if it ran with v
 * equal to k, and marks them with stmt_flag_if_unconditional; no statement is moved or removed
 * here. The phase walks the blocks, and examine picks out the guard and the body.
 * semanticifrpmov_idle_update decides by putting k for both the target and v in a copy of the
 * right side and simplifying it. A loop as the body is considered in mode 1 alone, and its index
 * must not matter afterwards.
 */
#include "scalar/semanticifrpmov.hpp"

#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "scalar/simplifier.hpp"

namespace lor {
namespace {

struct rpmov_state {
  int32_t mode = 0;
  int32_t marked = 0;
  bool changed = false;
};
rpmov_state st;

constexpr int32_t all_permissions = 0x7ffff;

statement_record* succ(const statement_record* s, int32_t i) {
  return s != nullptr && s->flow_succ_count > i ? s->flow_succs[i] : nullptr;
}
// A constant operand (an integer, or a floating constant of integral value, as a comparison with a
// floating operand converts it).
bool is_int_constant(const expression_node* e, int32_t& value) {
  if (e == nullptr) return false;
  if (e->type_of_operation == op_constant && e->type >= type_logical_default && e->type <= type_long_long) {
    value = e->left_value();
    return true;
  }
  if (e->type_of_operation != op_constant && !(op_is_reference(e->type_of_operation) && e->right_value() >= 1 &&
                                               e->right_value() <= sym_count() &&
                                               sym_fetch(e->right_value())->symbol_class == sym_class_constant))
    return false;
  return expr_constant_value(e, value, 0);
}
bool element_or_variable(const expression_node* e) {
  return e != nullptr && (e->type_of_operation == op_ref_use || e->type_of_operation == op_subscript);
}
bool same(const expression_node* a, const expression_node* b) {
  return expr_match(a, b, false, true, false, false, false, false) == 0;
}
void put_constant(expr_word* slot, int32_t k) {
  expr_free_tree(slot->node());
  slot->set_node(expr_make_int_constant(k));
}

// Replaces the target t met by the descent from the top of the copy.
bool replace_target(expr_word* slot, const expression_node* t, int32_t k) {
  // Looks for t along the operators in which k is neutral: sums and differences for 0, products
  // and quotients for 1. With t so replaced, the right side comes to k when the remaining operands
  // leave t as it was.
  expression_node* n = slot->node();
  if (n == nullptr) return false;
  const int32_t op = n->type_of_operation;
  if (op == op_ref_use || op == op_subscript) {
    if (!same(n, t)) return false;
    put_constant(slot, k);
    return true;
  }
  if (op == op_paren) return replace_target(n->right_slot(), t, k);
  // A product is not entered for k = 0: t = t * w would fold to 0 whatever w is, although it
  // changes t.
  if ((op == op_add || op == op_subtract) && k != 0) return false;
  if ((op == op_multiply || op == op_divide) && k != 1) return false;
  if (op == op_add || op == op_multiply)
    return replace_target(n->left_slot(), t, k) || replace_target(n->right_slot(), t, k);
  // The right operand is not searched. For t = v - t with v at 0 the result is -t, yet 0 - 0 would
  // fold to 0 and look idle.
  if (op == op_subtract || op == op_divide) return replace_target(n->left_slot(), t, k);
  return false;
}

// Every reference equal to v, through sums, differences, products, quotients and parentheses.
int32_t replace_guard(expr_word* slot, const expression_node* v, int32_t k) {
  expression_node* n = slot->node();
  if (n == nullptr) return 0;
  const int32_t op = n->type_of_operation;
  // The guard may compare any expression, but just a variable or an element is replaced. Any other
  // v gives a count of 0, and the IF stays unmarked.
  if (element_or_variable(n) && same(n, v)) {
    put_constant(slot, k);
    return 1;
  }
  if (op == op_paren) return replace_guard(n->right_slot(), v, k);
  // Unlike replace_target, this goes down both sides, since an occurrence of v left behind could
  // keep the copy from folding. It relies on the arithmetic operators being numbered in a row from
  // op_add to op_divide.
  if (op >= op_add && op <= op_divide) return replace_guard(n->left_slot(), v, k) + replace_guard(n->right_slot(), v, k);
  return 0;
}

// A volatile object read by the guard's operand: the IF is never marked.
bool reads_volatile(const expression_node* e) {
  bool found = false;
  expr_walk_stack<const expression_node*> pending;
  if (e != nullptr) pending.push(e);
  while (!pending.empty()) {
    const expression_node* n = pending.pop();
    const int32_t op = n->type_of_operation;
    if (op_is_reference(op) && n->right_value() >= 1 && n->right_value() <= sym_count() &&
        (sym_fetch(n->right_value())->flags & flag_volatile) != 0)
      found = true;
    if (op == op_deref || op == op_subscript) {
      const c_type_node* t = ctype_of_expression(n, true);
      if (t == nullptr || (t->qualifiers & ctype_qualifier_volatile) != 0) found = true;
    }
    if (op_has_right(op) && n->right.is_set()) pending.push(n->right_node());
    if (op_has_left(op) && n->left.is_set()) pending.push(n->left_node());
  }
  return found;
}

bool uses_symbol(const expression_node* e, int32_t symbol) {
  expr_walk_stack<const expression_node*> pending;
  if (e != nullptr) pending.push(e);
  while (!pending.empty()) {
    const expression_node* n = pending.pop();
    const int32_t op = n->type_of_operation;
    if ((op == op_ref_use || op == op_ref_read) && n->right_value() == symbol) return true;
    if (op_has_right(op) && n->right.is_set()) pending.push(n->right_node());
    if (op_has_left(op) && n->left.is_set()) pending.push(n->left_node());
  }
  return false;
}

// Whether a statement of first..last (lexical order) uses the index; loops of that index are
// passed over whole.
bool range_uses(statement_record* first, const statement_record* last, int32_t index) {
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    // A loop on the same index sets it anew, so the uses in its body do not need the value left by
    // an earlier loop.
    if ((k == stmt_kind_do || k == stmt_kind_doall) && s->block != nullptr && s->block->block_first == s &&
        semanticifrpmov_find_do_index(s) == index) {
      if (stmt_in_range(last, s, s->block->block_last)) return false;
      s = s->block->block_last;
    } else if (kind_is_executable(k) && uses_symbol(s->stmt_expression, index)) {
      return true;
    }
    if (s == last) break;
  }
  return false;
}

bool index_live(statement_record* if_stmt, int32_t index) {
  const symbol_record* r = sym_fetch(index);
  // A formal or equivalenced index may be read by the caller or under another name, so it is taken
  // as live without a search.
  if ((r->flags & (0x80000000u | flag_formal_parameter | flag_equivalenced)) != 0) return true;
  statement_record* first = current_unit_globals.first_statement;
  // Statements in front of the IF count too, because an enclosing loop or a backward jump can lead
  // to them again.
  if (if_stmt->lexical_pred != nullptr && range_uses(first, if_stmt->lexical_pred, index)) return true;
  statement_record* x = succ(if_stmt, 1);
  return x != nullptr && x->lexical_succ != nullptr &&
         range_uses(x->lexical_succ, current_unit_globals.last_statement, index);
}

bool loop_head(int32_t k) {
  return k == stmt_kind_do || k == stmt_kind_forall || k == stmt_kind_forall2 || k == stmt_kind_doall ||
         k == stmt_kind_do_header3;
}

void examine(statement_record* s) {
  const int32_t k = s->type_of_statement;
  if (k != stmt_kind_logical_if && k != stmt_kind_block_if && k != stmt_kind_where && k != stmt_kind_where_block) return;
  const expression_node* v = nullptr;
  int32_t value = 0;
  if (!semanticifrpmov_guard_form(s, v, value)) return;
  statement_record* b = succ(s, 0);
  bool idle = false;
  if (k == stmt_kind_logical_if) {
    idle = b != nullptr && b->type_of_statement == stmt_kind_assignment && semanticifrpmov_idle_update(b, v, value);
  } else if (b != nullptr) {
    // The place the untaken way reaches, with jumps followed. If the assignment's successor
    // arrives there too, the assignment is the whole body.
    statement_record* x = flow_follow_jumps(succ(s, 1));
    if (b->type_of_statement == stmt_kind_assignment && flow_follow_jumps(succ(b, 0)) == x) {
      idle = semanticifrpmov_idle_update(b, v, value);
    } else if (loop_head(b->type_of_statement) && st.mode == 1 && b->block != nullptr && b->block->block_first == b &&
               flow_skip_to_executable(b->block->block_last->lexical_succ) == x) {
      // Reached when the first executable statement behind the loop is x, so the loop is all that
      // runs under the guard.
      idle = semanticifrpmov_loop_is_idle(s, v, value, b->block);
    }
  }
  if (!idle) return;
  s->stmt_flags |= stmt_flag_if_unconditional;
  ++st.marked;
  st.changed = true;
}

void examine_loop(const block_record* loop) {
  // The range includes nested loops, which is why walk does not descend into a loop it has
  // examined.
  for (statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
    examine(s);
    if (s == loop->block_last) break;
  }
}

void walk(block_record* first) {
  for (block_record* b = first; b != nullptr; b = b->block_next) {
    if ((b->block_kind == block_kind_wrapped_loop || b->block_kind == block_kind_forall) &&
        (b->feature_flags & feature_optimize_1) != 0)
      examine_loop(b);
    else
      walk(b->block_inner);
  }
}

}  // namespace

int32_t semanticifrpmov_find_do_index(const statement_record* head) {
  const expression_node* n = head->stmt_expression;
  for (int32_t steps = 0; n != nullptr && steps < 1000; ++steps) {
    if (n->type_of_operation == op_do_index) {
      const expression_node* ref = n->left_node();
      if (ref != nullptr && op_is_reference(ref->type_of_operation)) return ref->right_value();
      break;
    }
    n = op_has_left(n->type_of_operation) ? n->left_node() : nullptr;
  }
  msg_report_p1(msg_internal_error, cs("missing DO index"));
  rt_report_missing_return("Semanticifrpmov_finddoindex");
}

bool semanticifrpmov_guard_form(statement_record* if_stmt, const expression_node*& v, int32_t& k) {
  expression_node* c = if_stmt->stmt_expression;
  if (c == nullptr || c->type_of_operation != op_ne) return false;
  expression_node* l = c->left_node();
  expression_node* r = c->right_node();
  // Simplifying first lets a constant expression count as a constant. The simplifier may hand back
  // another node, hence the setters below. The condition stays simplified even when the form is
  // then refused.
  simplify_expr(l, 0, all_permissions);
  simplify_expr(r, 0, all_permissions);
  c->set_left_node(l);
  c->set_right_node(r);
  int32_t value = 0, other = 0;
  if (is_int_constant(r, value) && !is_int_constant(l, other)) {
    v = l;
  } else if (is_int_constant(l, value) && !is_int_constant(r, other)) {
    v = r;
  } else {
    return false;
  }
  // Other constants are refused because replace_target has no operator in which they are neutral.
  // v may already be set when this gives false, so callers may use it after true only; it points
  // into the IF's own condition.
  if ((value != 0 && value != 1) || reads_volatile(v)) return false;
  k = value;
  return true;
}

bool semanticifrpmov_idle_update(const statement_record* assignment, const expression_node* v, int32_t k) {
  const expression_node* a = assignment->stmt_expression;
  if (a == nullptr || a->type_of_operation != op_assign) return false;
  const expression_node* t = a->left_node();
  if (t == nullptr || reads_volatile(t)) return false;
  expr_word copy;
  copy.set_node(expr_copy(a->right_node()));
  // The target goes first. When v is the target itself, as in if (s != 0) s = s + s, replacing v
  // first would use up both occurrences and leave no target to find.
  bool idle = replace_target(&copy, t, k) && replace_guard(&copy, v, k) > 0;
  if (idle) {
    // A floating target folds only as far as the block's roundoff level allows (0 * Inf is NaN).
    const bool integer = t->type >= type_logical_default && t->type <= type_long_long;
    const int32_t mask = integer || assignment->block == nullptr ? all_permissions
                                                                 : static_cast<int32_t>(assignment->block->feature_flags);
    expression_node* e = copy.node();
    simplify_expr(e, 0, mask);
    copy.set_node(e);
    int32_t value = 0;
    // With integers, t = t + v * w under v != 0 becomes 0 + 0 * w and folds to 0, so it is idle; t
    // = t + v + 1 gives 1 and is not. Under v != 1, t = t * v becomes 1 * 1 and is idle.
    idle = is_int_constant(e, value) && value == k;
  }
  expression_node* e = copy.node();
  expr_dispose(e);
  return idle;
}

bool semanticifrpmov_loop_is_idle(statement_record* if_stmt, const expression_node* v, int32_t k,
                                     block_record* loop) {
  for (statement_record* s = loop->block_first->lexical_succ; s != nullptr && s != loop->block_last;
       s = s->lexical_succ) {
    const int32_t kind = s->type_of_statement;
    if (kind == stmt_kind_assignment) {
      if (!semanticifrpmov_idle_update(s, v, k)) return false;
    } else if (kind == stmt_kind_continue || kind == stmt_kind_null || kind == stmt_kind_target) {
      // More than one predecessor means control can also arrive by a jump, so the loop body is not
      // one straight path.
      if (s->flow_pred_count > 1) return false;
    } else if (kind_is_executable(kind)) {
      return false;
    }
  }
  // An idle body is not enough, because a loop run without its guard still sets its index. The
  // tests below look for a reason why that value does not matter.
  const int32_t index = semanticifrpmov_find_do_index(loop->block_first);
  if ((loop->block_flags2 & block_flag2_no_final_index) != 0) return true;
  const symbol_record* r = sym_fetch(index);
  const bool tables = current_unit_globals.block_set_table.exists();
  // The block sets can settle the question for an index with neither flag; otherwise the lexical
  // search in index_live decides.
  if ((r->flags & (flag_value_is_expression | flag_generated)) == 0 && tables && !block_set_contains(index, loop))
    return true;
  return !index_live(if_stmt, index);
}

bool semanticifrpmov_phase(block_record* block, int32_t mode) {
  st = rpmov_state{};
  st.mode = mode;
  if (block == nullptr) {
    walk(current_unit_globals.root_block);
  } else {
    // A block given by the caller is examined as it stands, without the feature_optimize_1 test
    // that walk makes.
    for (statement_record* s = block->block_first; s != nullptr; s = s->lexical_succ) {
      examine(s);
      if (s == block->block_last) break;
    }
  }
  return st.changed;
}

}  // namespace lor
