/*
 * Replaces the closed forms that substituted pairs carry for integer variables inside a loop. For
 * a DOALL block, one walk of the flow graph counts the pairs of each variable and computes
 * dominators, then a second walk moves costly closed forms into assignments to a temporary and
 * writes the pairs as that temporary plus the steps passed. For a single loop given by a caller,
 * pairs of counted variables take their closed form directly. Both routes share the static state
 * `st`, so one loop is handled at a time, and collection must run first because rewriting depends
 * on its counts and statement numbers.
 */
#include "induction/indstep.hpp"

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/program_units.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "scalar/simplifier.hpp"

namespace lor {
namespace {

// One update passed on the current walk path, kept so that a later read can be written as the
// temporary plus this step.
struct indstep_term {
  // False for a subtraction and also for a product, where the record's multiplicative mark selects
  // the operator instead.
  bool added = true;
  // A copy belonging to the term, since the update statement keeps the original.
  expression_node* step = nullptr;
};

// Collection settles the two use counts and complex_value; the remaining fields change while the
// rewriting walk runs.
struct induction_step_record {
  // The right-hand side of this assignment is the closed form the temporary holds, which
  // temporary_holds subtracts from the next one.
  statement_record* last_value_statement = nullptr;
  int32_t update_uses = 0;
  int32_t other_uses = 0;
  bool complex_value = false;
  bool multiplicative = false;
  // Stays 0 until the first rewrite for the variable; later assignments in the same loop reuse the
  // symbol.
  int32_t temporary = 0;
  std::vector<indstep_term> terms;
};

struct indstep_state {
  bool initialised = false;
  std::map<int32_t, induction_step_record> tree;  // keyed by the variable's symbol number
  block_record* loop = nullptr;
  // Dominators over the loop's statements (for the reuse of a temporary).
  std::unordered_map<const statement_record*, int32_t> order;  // reverse postorder number
  // Indexed by reverse postorder number. -1 means not computed yet, and entry 0, the DO statement,
  // is its own dominator.
  std::vector<int32_t> idom;
};
indstep_state st;

bool integer_type(int32_t t) { return t >= 11 && t <= 16; }

// Climbs the enclosing blocks, so a statement of a nested block also lies in b; a null statement
// lies in none.
bool lies_in(const statement_record* s, const block_record* b) {
  for (const block_record* x = s != nullptr ? s->block : nullptr; x != nullptr; x = x->block_outer)
    if (x == b) return true;
  return false;
}

// The innermost loop block around the statement (its own block when that is a loop).
const block_record* own_loop(const statement_record* s) {
  for (const block_record* b = s->block; b != nullptr; b = b->block_outer)
    if (block_kind_is_do_loop(b->block_kind)) return b;
  return nullptr;
}

// The induction variable of a pair whose old operand is a read of an integer variable; 0 otherwise.
int32_t pair_variable(const expression_node* pair) {
  const expression_node* old = pair->left_node();
  const expression_node* base = expr_base_variable_node(old, false);
  // The base has to be the old operand itself, so a variable buried in a larger expression gives
  // 0.
  if (base == nullptr || base != old || base->type_of_operation != op_ref_use || !integer_type(base->type)) return 0;
  return base->right_value();
}

bool mentions_loop_node(const expression_node* e, const block_record* b) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  // The left operand of these nodes is a block and not an expression, so the walk answers here
  // instead of descending.
  if (op >= op_loop_sdi && op <= op_raw_tripcount) return e->left_block() == b;
  return (op_has_left(op) && mentions_loop_node(e->left_node(), b)) ||
         (op_has_right(op) && mentions_loop_node(e->right_node(), b));
}

bool holds_costly(const expression_node* e) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (op == op_multiply || op == op_divide || op == op_power || op == op_subscript || op == op_list) return true;
  return (op_has_left(op) && holds_costly(e->left_node())) || (op_has_right(op) && holds_costly(e->right_node()));
}

// The top operator is left out of the test: 2 * i is not costly, while k0 + 2 * i is, because the
// product sits below the addition.
bool below_top_costly(const expression_node* v) {
  const int32_t op = v->type_of_operation;
  return (op_has_left(op) && holds_costly(v->left_node())) || (op_has_right(op) && holds_costly(v->right_node()));
}

// Three updates alone do not qualify (3 is not above 3), but three updates and one other read do
// (4), and so do two other reads without an update.
bool qualifies(const induction_step_record& r) {
  return r.complex_value && (r.update_uses + r.other_uses > 3 || r.other_uses > 1);
}

// --- Collection. ---

void collect_walk(const expression_node* e, int32_t own, const statement_record* s) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op == op_substituted_pair) {
    const int32_t v = pair_variable(e);
    if (v != 0) {
      const expression_node* closed = e->right_node();
      const block_record* loop = own_loop(s);
      // A pair counts only when its closed form refers to the loop nearest to the statement;
      // otherwise no record is made for it here.
      if (loop == nullptr || !mentions_loop_node(closed, loop)) return;
      induction_step_record& r = st.tree[v];
      r.complex_value = r.complex_value || below_top_costly(closed);
      // The variable the statement itself updates is told apart from reads of others, because
      // qualifies weighs the two counts differently.
      if (v == own) ++r.update_uses;
      else ++r.other_uses;
      return;
    }
  }
  if (op_has_left(op)) collect_walk(e->left_node(), own, s);
  if (op_has_right(op)) collect_walk(e->right_node(), own, s);
}

int32_t own_variable(const statement_record* s) {
  const expression_node* e = s->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_assign) return 0;
  const expression_node* base = expr_base_variable_node(e->left_node(), false);
  return base != nullptr && op_is_reference(base->type_of_operation) ? base->right_value() : 0;
}

void collect_statement(const statement_record* s) {
  // The update mark takes precedence. A plain use passes 0 as its own variable, which no pair
  // variable equals here, so its reads all land in other_uses.
  if ((s->stmt_flags & stmt_flag_induction_update) != 0) collect_walk(s->stmt_expression, own_variable(s), s);
  else if ((s->stmt_flags & stmt_flag_induction_use) != 0) collect_walk(s->stmt_expression, 0, s);
}

// The statements of B reached from its DO statement, depth first, each once; with the reverse
// postorder numbers and the immediate dominators of the walk.
std::vector<statement_record*> loop_statements(block_record* b) {
  std::vector<statement_record*> preorder;
  std::vector<statement_record*> postorder;
  struct frame {
    statement_record* s;
    int32_t next;
  };
  std::unordered_map<const statement_record*, bool> seen;
  std::vector<frame> stack{{b->block_first, 0}};
  seen[b->block_first] = true;
  preorder.push_back(b->block_first);
  while (!stack.empty()) {
    frame& f = stack.back();
    if (f.next < f.s->flow_succ_count) {
      // The index advances through f before the push below, which may reallocate the stack and
      // leave f dangling.
      statement_record* t = f.s->flow_succs[f.next++];
      if (t != nullptr && lies_in(t, b) && !seen[t]) {
        seen[t] = true;
        preorder.push_back(t);
        stack.push_back({t, 0});
      }
      continue;
    }
    postorder.push_back(f.s);
    stack.pop_back();
  }
  const int32_t n = static_cast<int32_t>(postorder.size());
  st.order.clear();
  std::vector<statement_record*> rpo(postorder.rbegin(), postorder.rend());
  // The DO statement finishes last in the walk and so gets number 0.
  for (int32_t k = 0; k < n; ++k) st.order[rpo[static_cast<std::size_t>(k)]] = k;
  st.idom.assign(static_cast<std::size_t>(n), -1);
  if (n > 0) st.idom[0] = 0;
  auto intersect = [&](int32_t a, int32_t c) {
    // A dominator has a smaller number than what it dominates, so the side with the larger number
    // climbs. With idom[3] = 1 and idom[2] = 1, intersect(3, 2) moves to (1, 2), then to (1, 1),
    // and returns 1.
    while (a != c) {
      while (a > c) a = st.idom[static_cast<std::size_t>(a)];
      while (c > a) c = st.idom[static_cast<std::size_t>(c)];
    }
    return a;
  };
  // More than one pass can be needed, since the back edge of an inner loop comes from a statement
  // numbered later, whose dominator is still unset in the first pass.
  for (bool changed = true; changed;) {
    changed = false;
    // Starting at 1 keeps the root fixed, so edges back to the DO statement do not count and the
    // paths stay within one iteration.
    for (int32_t k = 1; k < n; ++k) {
      const statement_record* s = rpo[static_cast<std::size_t>(k)];
      int32_t fresh = -1;
      for (int32_t p = 0; p < s->flow_pred_count; ++p) {
        auto it = st.order.find(s->flow_preds[p]);
        // Predecessors outside the walk or without a dominator yet are skipped; a later pass takes
        // in the latter.
        if (it == st.order.end() || st.idom[static_cast<std::size_t>(it->second)] < 0) continue;
        fresh = fresh < 0 ? it->second : intersect(fresh, it->second);
      }
      if (fresh >= 0 && fresh != st.idom[static_cast<std::size_t>(k)]) {
        st.idom[static_cast<std::size_t>(k)] = fresh;
        changed = true;
      }
    }
  }
  return preorder;
}

// Whether every path of the iteration from the DO statement to `b` passes `a`.
bool dominates(const statement_record* a, const statement_record* b) {
  auto ia = st.order.find(a);
  auto ib = st.order.find(b);
  if (ia == st.order.end() || ib == st.order.end()) return false;
  for (int32_t k = ib->second; k >= 0;) {
    // Equal numbers count as dominating. An inserted assignment shares the number of the statement
    // it precedes, so a second read in that statement can reuse the temporary made for the first.
    if (k == ia->second) return true;
    const int32_t up = st.idom[static_cast<std::size_t>(k)];
    if (up == k || up < 0) return false;
    k = up;
  }
  return false;
}

// --- Rewriting. ---

// The value the temporary holds at S plus the steps passed since, as a new tree.
expression_node* temporary_with_terms(const induction_step_record& r, const expression_node* like) {
  expression_node* e = expr_make_symref(r.temporary, op_ref_use);
  for (const indstep_term& t : r.terms) {
    const int32_t op = r.multiplicative ? op_multiply : (t.added ? op_add : op_subtract);
    e = expr_make_op(e, op, expr_copy(t.step));
  }
  // The old operand's type goes on the top node, so the surrounding expression sees the same type
  // as before.
  e->type = like->type;
  return e;
}

// Whether t plus the terms is the closed form V at S: the temporary's assignment comes first on
// every path, and V differs from its value by exactly the constant steps recorded.
bool temporary_holds(const induction_step_record& r, const expression_node* v, const statement_record* s) {
  // The recorded steps are compared as a sum, so a variable that has met a product step is refused
  // and gets a fresh assignment.
  if (r.last_value_statement == nullptr || r.multiplicative || !dominates(r.last_value_statement, s)) return false;
  // Works on copies because d is simplified and disposed, while both closed forms stay in use. If
  // t was set to k0 + 2 * i and the value here is k0 + 2 * i + 2, the difference is 2 and must
  // equal the recorded steps.
  expression_node* d = expr_make_op(expr_copy(v), op_subtract,
                                    expr_copy(r.last_value_statement->stmt_expression->right_node()));
  simplify_expr(d, 0, static_cast<int32_t>(st.loop->feature_flags));
  int32_t difference = 0;
  const bool constant = expr_constant_value(d, difference, 0);
  expr_dispose(d);
  if (!constant) return false;
  int64_t sum = 0;
  for (const indstep_term& t : r.terms) {
    int32_t c = 0;
    if (!expr_constant_value(t.step, c, 0)) return false;
    // Summing in 64 bits keeps the negation of the smallest 32-bit step, and the running total,
    // from overflowing.
    sum += t.added ? c : -static_cast<int64_t>(c);
  }
  return sum == difference;
}

// Steps 1 and 2 for the closed form V at S: the temporary, and t = V before S unless t with the
// terms already holds it. Returns whether V went into the new statement.
bool settle_temporary(int32_t v, induction_step_record& r, expression_node* value, statement_record* s) {
  // On true, the new statement owns `value`; on false, the caller still owns it and has to dispose
  // of it.
  if (r.temporary == 0) {
    const symbol_record* var = sym_fetch(v);
    r.temporary = temp_new_symbol(var->type, 0);
    sym_copy_ctype(v, r.temporary);
    // Listing the temporary as a local of the loop gives it the private storage that concurrent
    // iterations need.
    looplist_add_local_to_loops(r.temporary, st.loop, 0);
  } else if (temporary_holds(r, value, s)) {
    return false;
  }
  statement_record* made = nullptr;
  expression_node* target = expr_make_symref(r.temporary, op_ref_def);
  stmt_create(made, stmt_kind_assignment, expr_make_op(target, op_assign, value), s->line, 0, s, nullptr, false,
              nullptr, nullptr);
  made->stmt_flags |= stmt_flag_restructured;
  // The new statement runs right before S on every path into S: it dominates what S dominates.
  auto at = st.order.find(s);
  if (at != st.order.end()) st.order[made] = at->second;
  r.last_value_statement = made;
  // The new assignment already contains the steps passed so far, so counting starts again from it.
  r.terms.clear();
  return true;
}

// A statement a new assignment can go before so that it runs on every path into the statement.
bool single_entry(const statement_record* s) { return s->flow_pred_count == 1 && s->label == 0; }

// The first node, left operands first, of a sum, difference or product whose left operand is a pair.
expr_word* find_step_node(expr_word* slot) {
  expression_node* e = slot->node();
  if (e == nullptr) return nullptr;
  const int32_t op = e->type_of_operation;
  // A node is tested before its operands, so the outermost match wins. A pair on the right, as in
  // 2 + k, is not matched.
  if ((op == op_add || op == op_subtract || op == op_multiply) && e->left_node() != nullptr &&
      e->left_node()->type_of_operation == op_substituted_pair)
    return slot;
  if (op_has_left(op))
    if (expr_word* w = find_step_node(e->left_slot())) return w;
  if (op_has_right(op))
    if (expr_word* w = find_step_node(e->right_slot())) return w;
  return nullptr;
}

// Rewrites the update S of v; true when a step term was added.
bool rewrite_update(statement_record* s) {
  const int32_t v = own_variable(s);
  auto it = st.tree.find(v);
  // An own variable of 0 ends here too, since collection never stores that key.
  if (it == st.tree.end() || !qualifies(it->second)) return false;
  induction_step_record& r = it->second;
  expression_node* asg = s->stmt_expression;
  if (asg == nullptr || asg->type_of_operation != op_assign || asg->right_node() == nullptr) {
    msg_report_p1(msg_internal_error, cs("cannot find induction step"));
    return false;
  }
  expr_word* n = find_step_node(asg->right_slot());
  // Without a step node or a single entry the statement keeps its pair, and no term is recorded.
  if (n == nullptr || !single_entry(s)) return false;
  expression_node* node = n->node();
  expression_node* pair = node->left_node();
  if (pair_variable(pair) != v) return false;
  expression_node* value = pair->right_node();
  // Detaching the closed form first keeps the disposal of the pair below from freeing a tree that
  // may now belong to the new assignment.
  pair->right.clear();
  if (!settle_temporary(v, r, value, s)) expr_dispose(value);
  // Has to be built before this update's own step is recorded, because the operand is the value
  // before the update. With +2 already passed, k = k + 3 becomes k = (t + 2) + 3, and only then do
  // the terms read +2, +3.
  expression_node* replacement = temporary_with_terms(r, pair->left_node());
  expr_dispose(pair);
  node->set_left_node(replacement);
  s->stmt_flags |= stmt_flag_restructured;
  // The term is only a proposal: temporary_holds checks the sum against the next closed form
  // before the temporary is reused.
  r.terms.push_back({node->type_of_operation == op_add, expr_copy(node->right_node())});
  if (node->type_of_operation == op_multiply) r.multiplicative = true;
  return true;
}

void rewrite_reads(expr_word* slot, statement_record* s) {
  expression_node* e = slot->node();
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op == op_substituted_pair) {
    const int32_t v = pair_variable(e);
    if (v != 0) {
      auto it = st.tree.find(v);
      // The pair stays whole if its variable was not counted, does not qualify, or the statement
      // offers no single entry for an assignment.
      if (it == st.tree.end() || !qualifies(it->second) || !single_entry(s)) return;
      induction_step_record& r = it->second;
      expression_node* value = e->right_node();
      e->right.clear();
      if (!settle_temporary(v, r, value, s)) expr_dispose(value);
      // The old operand supplies the type, so the pair may be disposed of only after the
      // replacement is built.
      slot->set_node(temporary_with_terms(r, e->left_node()));
      expr_dispose(e);
      s->stmt_flags |= stmt_flag_restructured;
      return;
    }
  }
  if (op_has_left(op)) rewrite_reads(e->left_slot(), s);
  if (op_has_right(op)) rewrite_reads(e->right_slot(), s);
}

void rewrite_statement_reads(statement_record* s) {
  // A local slot lets the root of the expression be replaced like any inner node; the result is
  // then stored back.
  expr_word top;
  top.set_node(s->stmt_expression);
  rewrite_reads(&top, s);
  s->stmt_expression = top.node();
}

// The rewriting walk: depth first in the collection's order; a step term lives while the walk is
// below the update that added it.
void rewrite_loop(block_record* b) {
  struct frame {
    statement_record* s;
    int32_t next;
    int32_t added_for;  // the variable whose last term goes when the frame ends, 0 none
  };
  std::unordered_map<const statement_record*, bool> seen;
  seen[b->block_first] = true;
  std::vector<frame> stack{{b->block_first, 0, 0}};
  while (!stack.empty()) {
    frame& f = stack.back();
    if (f.next < f.s->flow_succ_count) {
      statement_record* t = f.s->flow_succs[f.next++];
      if (t == nullptr || !lies_in(t, b) || seen[t]) continue;
      // Statements are marked before they are rewritten, and the DO statement, pushed directly
      // above, is not rewritten.
      seen[t] = true;
      int32_t added_for = 0;
      if ((t->stmt_flags & stmt_flag_induction_update) != 0) {
        if (rewrite_update(t)) added_for = own_variable(t);
      } else if ((t->stmt_flags & stmt_flag_induction_use) != 0) {
        rewrite_statement_reads(t);
      }
      stack.push_back({t, 0, added_for});
      continue;
    }
    if (f.added_for != 0) {
      induction_step_record& r = st.tree[f.added_for];
      // A fresh assignment deeper in the walk may have cleared the terms, this frame's included,
      // so there may be nothing left to remove.
      if (!r.terms.empty()) {
        expr_dispose(r.terms.back().step);
        r.terms.pop_back();
      }
    }
    stack.pop_back();
  }
}

void release_tree() {
  for (auto& [v, r] : st.tree)
    for (indstep_term& t : r.terms) expr_dispose(t.step);
  st.tree.clear();
}

void process_loop(block_record* b) {
  Lqqmrk();
  release_tree();
  st.loop = b;
  // loop_statements also fills the numbering and dominators that rewrite_loop relies on through
  // temporary_holds.
  for (const statement_record* s : loop_statements(b)) collect_statement(s);
  if (!st.tree.empty()) rewrite_loop(b);
  release_tree();
  st.loop = nullptr;
  heap_release();
}

void walk_blocks(block_record* first) {
  blocks_walk_preorder_pruned(first, [](block_record* b) {
    if (b->block_kind != block_kind_doall) return true;
    // Blocks nested in the DOALL are covered by this call, because lies_in accepts statements at
    // any depth.
    process_loop(b);
    return false;
  });
}

// Every counted pair of the expression takes its closed form.
void closed_forms(expr_word* slot, statement_record* s) {
  expression_node* e = slot->node();
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op == op_substituted_pair) {
    const int32_t v = pair_variable(e);
    if (v != 0) {
      // The test is by variable, not by pair: once one pair of v was counted, its other pairs in
      // the loop are replaced too.
      if (st.tree.find(v) == st.tree.end()) return;
      expression_node* value = e->right_node();
      // The closed form moves into the slot, so it is unhooked before the rest of the pair is
      // disposed of.
      e->right.clear();
      slot->set_node(value);
      expr_dispose(e);
      s->stmt_flags |= stmt_flag_restructured;
      return;
    }
  }
  if (op_has_left(op)) closed_forms(e->left_slot(), s);
  if (op_has_right(op)) closed_forms(e->right_slot(), s);
}

}  // namespace

void indstep_module_init() {
  st.initialised = true;
  release_tree();
}
bool indstep_initialised() { return st.initialised; }
void indstep_clear_initialised() { st.initialised = false; }

void indstep_phase() {
  block_record* root = current_unit_globals.root_block;
  if (root == nullptr) return;
  Lqqmrk();
  const bool started_globals = !global_utilities_initialised();
  if (started_globals) global_utilities_module_init();
  const bool started_lists = !looplist_initialised();
  // Temporaries are entered in the loops' local lists, so these must be up before the walk. They
  // are closed again only if they were started here.
  if (started_lists) looplist_init();
  walk_blocks(root);
  if (started_lists) looplist_clear_initialised();
  heap_release();
}

void indstep_block(block_record* loop) {
  if (loop == nullptr || loop->block_first == nullptr) return;
  Lqqmrk();
  if (!global_utilities_initialised()) global_utilities_module_init();
  release_tree();
  st.loop = loop;
  for (const statement_record* s : loop_statements(loop)) collect_statement(s);
  // Goes in lexical order between the DO statement and the block's last one, so statements the
  // flow walk did not reach are handled as well.
  for (statement_record* s = loop->block_first->lexical_succ; s != nullptr && s != loop->block_last; s = s->lexical_succ) {
    if ((s->stmt_flags & stmt_flag_induction_update) != 0) {
      expression_node* asg = s->stmt_expression;
      // Only the right-hand side is rewritten, which leaves the assigned variable in place.
      if (asg != nullptr && asg->type_of_operation == op_assign) closed_forms(asg->right_slot(), s);
    } else if ((s->stmt_flags & stmt_flag_induction_use) != 0) {
      expr_word top;
      top.set_node(s->stmt_expression);
      closed_forms(&top, s);
      s->stmt_expression = top.node();
    }
  }
  release_tree();
  st.loop = nullptr;
  heap_release();
}

void indstep_module_reset() {
  // The terms hold raw pointers, so they are disposed of before the state that refers to them is
  // overwritten.
  release_tree();
  st = indstep_state{};
}

}  // namespace lor
