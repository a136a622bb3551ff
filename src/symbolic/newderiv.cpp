#include "symbolic/newderiv.hpp"

#include <deque>
#include <utility>
#include <vector>

#include "foundation/heap.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/thing_manager.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/logical_model.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir_analysis/analysis_hooks.hpp"
#include "symbolic/algebra_base.hpp"
#include "symbolic/algebra_query.hpp"
#include "symbolic/algebra_sign.hpp"
#include "symbolic/algebra_simplify.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/assertion_db.hpp"
#include "symbolic/newderiv_facts.hpp"

namespace lor {
namespace {

// The context word of the algebra's queries.
constexpr int32_t derive_context = 0x7ffff;

constexpr std::uint32_t intrinsic_has_side_effects = 0x10000;
// The unit block's flag word D bits that allow the pass (and the folding of conditions).
constexpr std::uint32_t derive_allowed = feature_optimize_1 | feature_scalaropt_1;
constexpr std::uint32_t trip_bits = assertdb_prop_zero_trips | assertdb_prop_one_trip | assertdb_prop_more_trips;

// What a loop being walked keeps beside its DO record: the symbols changed in the loop, their
// facts at the loop's entry (copies, for the widening of updates) and the symbols assigned since.
struct newderiv_loop_side {
  std::vector<int32_t> changed;
  std::vector<std::pair<int32_t, expression_node*>> entry_facts;
  std::vector<int32_t> assigned;
};

struct newderiv_state {
  bool initialised = false;
  typed_registry<newderiv_do_record> do_registry;
  newderiv_do_record* do_stack = nullptr;  // newest first
  std::vector<newderiv_loop_side> loop_sides;  // one per DO record, the newest last
};
newderiv_state st;

// ---- Small expression helpers ----

bool is_symref(const expression_node* e) {
  return e != nullptr && op_is_reference(e->type_of_operation);
}
bool is_relation(int32_t op) { return op_is_relational(op); }
int32_t negated_relation(int32_t op) {
  switch (op) {
    case op_lt: return op_ge;
    case op_le: return op_gt;
    case op_eq: return op_ne;
    case op_ne: return op_eq;
    case op_gt: return op_le;
    default: return op_lt;  // op_ge
  }
}

expression_node* make_range(expression_node* lo, expression_node* hi) {
  expression_node* r = expr_make_op(lo, op_interval, hi);
  r->type = lo->type != type_none ? lo->type : type_int;
  r->shape = expr_shape_scalar;
  return r;
}
// x .OP. value, x a using reference.
expression_node* make_fact(int32_t x, int32_t op, expression_node* value) {
  return expr_make_op(expr_make_symref(x, op_ref_use), op, value);
}
expression_node* make_relation(expression_node* a, int32_t op, expression_node* b) { return expr_make_op(a, op, b); }

bool is_infinity(const expression_node* e) { return e != nullptr && e->type_of_operation == op_infinity; }

// Calls f(node) for every node of the tree in prefix order, the left operand's subtree before the
// right one's; f returns false to leave the node's operands out. Iterative.
template <class F> void for_each_node(const expression_node* root, F&& f) {
  if (root == nullptr) return;
  expr_walk_stack<const expression_node*> stack;
  stack.push(root);
  while (!stack.empty()) {
    const expression_node* n = stack.pop();
    if (!f(n)) continue;  // false: do not look into the node
    const int32_t op = n->type_of_operation;
    if (op_has_right(op) && n->right.node() != nullptr) stack.push(n->right.node());
    if (op_has_left(op) && n->left.node() != nullptr) stack.push(n->left.node());
  }
}

int32_t live_preds(const statement_record* s) {
  int32_t n = 0;
  for (int32_t i = 0; i < s->flow_pred_count; ++i)
    if (s->flow_preds[i] != nullptr) ++n;
  return n;
}
statement_record* succ(const statement_record* s, int32_t i) {
  return i < s->flow_succ_count ? s->flow_succs[i] : nullptr;
}

// ---- Levels ----

void set_level(assertdb_level& level) { assertdb_set_scope(level); }
void clear_level(assertdb_level& level) {
  set_level(level);
  assertdb_clear_all();
}
// to := a fresh copy of from; to is current on return.
void copy_level(assertdb_level& from, assertdb_level& to) {
  clear_level(to);
  assertdb_merge_scope(from, to);
  set_level(to);
}

// ---- DO stack ----

newderiv_do_record* oldest_do() {
  newderiv_do_record* r = st.do_stack;
  while (r != nullptr && r->link != nullptr) r = r->link;
  return r;
}
const newderiv_do_record* do_of_index(int32_t symbol) {
  for (const newderiv_do_record* r = st.do_stack; r != nullptr; r = r->link)
    if (r->index == symbol) return r;
  return nullptr;
}
newderiv_do_record* do_of_block(const block_record* b) {
  for (newderiv_do_record* r = st.do_stack; r != nullptr; r = r->link)
    if (r->block == b) return r;
  return nullptr;
}
void pop_do() {
  newderiv_do_record* r = st.do_stack;
  if (r == nullptr) return;
  st.do_stack = r->link;
  expr_dispose(r->last_value);
  st.do_registry.free(r);
  if (!st.loop_sides.empty()) {
    for (auto& e : st.loop_sides.back().entry_facts) expr_dispose(e.second);
    st.loop_sides.pop_back();
  }
}

bool listed(const std::vector<int32_t>& symbols, int32_t x) {
  for (const int32_t s : symbols)
    if (s == x) return true;
  return false;
}
// An assignment to x inside the loops being walked.
void note_assigned(int32_t x) {
  for (newderiv_loop_side& side : st.loop_sides)
    if (!listed(side.assigned, x)) side.assigned.push_back(x);
}
// Whether the tree refers to one of the symbols.
bool mentions_any(const expression_node* e, const std::vector<int32_t>& symbols) {
  bool found = false;
  for_each_node(e, [&](const expression_node* n) {
    if (found) return false;
    if (is_symref(n) && listed(symbols, n->right.value())) found = true;
    return true;
  });
  return found;
}

// ---- Modification tests (at the base level) ----

// Whether the tree refers to a symbol marked modified at the block. With walked_indices, a
// reference to the index of a loop being walked counts as varying only when that loop's bounds
// vary or the index is changed inside its own loop.
bool varies_in(const expression_node* e, block_record* block, bool walked_indices) {
  bool varies = false;
  for_each_node(e, [&](const expression_node* n) {
    if (varies) return false;
    if (is_symref(n)) {
      const int32_t x = n->right.value();
      const newderiv_do_record* r = walked_indices ? do_of_index(x) : nullptr;
      if (r != nullptr)
        varies = r->bounds_vary || newderiv_is_modified(x, r->block, 0);
      else
        varies = newderiv_is_modified(x, block, 0);
    }
    return true;
  });
  return varies;
}
bool varies_at_base(const expression_node* e, block_record* block, bool walked_indices) {
  assertdb_level* cur = assertdb_current_level();
  set_level(assertdb_base_level());
  const bool v = varies_in(e, block, walked_indices);
  if (cur != nullptr) set_level(*cur);
  return v;
}

// ---- Marking (the modification pass) ----

bool call_may_change_anything(const expression_node* call) {
  const expression_node* callee = call->left.node();
  return !is_symref(callee) || upcall::ipa_callee_is_marked(callee->right.value(), 0, 0);
}
bool intrinsic_changes_anything(const expression_node* call) {
  std::uint32_t flags = 0;
  intrinsic_flags(call->left.value(), flags);
  return (flags & intrinsic_has_side_effects) != 0;
}
bool side_effect_ref_is_pure(const expression_node* n) {
  const expression_node* l = n->left.node();
  if (l == nullptr || (l->type_of_operation != op_ref_use && l->type_of_operation != op_ref_list)) return false;
  const int32_t s = l->right.value();
  return s > 0 && s <= sym_count() && (sym_fetch(s)->flags & flag_builtin_routine) != 0;
}

// An assignment that stores through a pointer (its target's base is not a variable of its own:
// a dereference, or a pointer subscripted or selected from) may change any scalar whose address is
// taken; such a scalar is not always referenced in the block, so the store marks anything
// modified.
bool stores_through_pointer(const statement_record* s) {
  const expression_node* e = s->stmt_expression;
  if (s->type_of_statement != stmt_kind_assignment || e == nullptr || e->type_of_operation != op_assign) return false;
  const expression_node* base = e->left.node();
  bool selected = false;  // the base is subscripted or a member is selected from it
  for (;;) {
    if (base == nullptr) return true;
    const int32_t op = base->type_of_operation;
    if (op == op_paren) {
      base = base->right.node();
    } else if (op == op_subscript || op == op_member) {
      base = base->left.node();
      selected = true;
    } else {
      break;
    }
  }
  if (!is_symref(base)) return true;
  const int32_t a = base->right.value();
  if (a <= 0 || a > sym_count()) return true;
  const symbol_record* r = sym_fetch(a);
  return selected && r->shape != shape_array && r->type == type_address;
}

void mark_symbol(int32_t x, block_record* block, bool with_aliases) {
  newderiv_mark_modified(x, block);
  if (with_aliases && x != 0) newderiv_mark_aliases_modified(x, block);
}

void mark_expression(const expression_node* e, block_record* block, bool with_aliases) {
  for_each_node(e, [&](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    switch (op) {
      case op_ref_def:
      case op_ref_read:
        mark_symbol(n->right.value(), block, with_aliases);
        return false;
      case op_ref_use:
        if (newderiv_symbol_unsafe(n->right.value())) mark_symbol(n->right.value(), block, with_aliases);
        return false;
      case op_call: case op_subroutine_call:
        if (call_may_change_anything(n)) mark_symbol(0, block, false);
        return true;
      case op_intrinsic_call: case op_intrinsic_call2:
        if (intrinsic_changes_anything(n)) mark_symbol(0, block, false);
        return true;
      case op_argument_holder:
        mark_symbol(0, block, false);
        return true;
      case op_function_call:
        if (!side_effect_ref_is_pure(n)) mark_symbol(0, block, false);
        return true;
      case op_subscript:
        return false;
      default:
        return true;
    }
  });
}

void modification_pass() {
  assertdb_clear_property(0, assertdb_prop_may_be_modified, nullptr, assertdb_mode_level_blocks);
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (k >= stmt_kind_first_nonexecutable ||
        (k >= stmt_kind_entry_heading && k <= stmt_kind_subroutine_heading)) continue;
    block_record* b = s->block;
    if (k == stmt_kind_do && b != nullptr && b->block_first == s) b = b->block_outer;
    mark_expression(s->stmt_expression, b, false);
    if (stores_through_pointer(s)) mark_symbol(0, b, false);
  }
}

// ---- One walk invocation ----

struct walk_frame {
  assertdb_level* L = nullptr;
  statement_record* s = nullptr;  // the next statement
  assertdb_level S, T, E;  // made on first use (made[0..2])
  bool made[3] = {false, false, false};
  statement_record* join = nullptr;  // the results of this walk
  statement_record* exit = nullptr;
  // A statement whose handling waits for a walk it started.
  int32_t pending = 0;
  statement_record* at = nullptr;
  int32_t next_succ = 0;
  bool safe = false;
  bool truth = false;
  statement_record* jt = nullptr;
  statement_record* xt = nullptr;
  newderiv_do_record* loop = nullptr;
  // What the finished walk reported.
  statement_record* sub_join = nullptr;
  statement_record* sub_exit = nullptr;
};
enum : int32_t { pend_none = 0, pend_copies, pend_if_then, pend_if_else, pend_if_decided, pend_do_body };

struct walk_call {
  assertdb_level* level = nullptr;
  statement_record* start = nullptr;
};

// The scratch levels of a walk: S (facts of one statement), T and E (the branch copies). Each is
// made when first needed, so that walks that need few of them (long chains of jumps) stay small;
// the current level is kept.
assertdb_level& frame_level(walk_frame& f, int32_t which) {
  assertdb_level* levels[3] = {&f.S, &f.T, &f.E};
  if (!f.made[which]) {
    assertdb_level* cur = assertdb_current_level();
    assertdb_push_scope(*levels[which], 100, 20);
    f.made[which] = true;
    if (cur != nullptr) set_level(*cur);
  }
  return *levels[which];
}
assertdb_level& lvS(walk_frame& f) { return frame_level(f, 0); }
assertdb_level& lvT(walk_frame& f) { return frame_level(f, 1); }
assertdb_level& lvE(walk_frame& f) { return frame_level(f, 2); }

// ---- Expression examination ----

struct examination {
  bool unsafe = false;
  int32_t count = 0;
};

void subscript_facts(walk_frame& f, const expression_node* ref, block_record* block);

// Examines the tree against the block: counts the references to qualifying variables and says
// whether it holds anything else than them, integer constants and operators over them. With
// forgetting, the symbols the tree may change are forgotten (skip: the assignment's target).
examination examine(walk_frame* f, const expression_node* e, block_record* block, bool forgetting, int32_t skip,
                    bool scratch) {
  examination r;
  for_each_node(e, [&](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    switch (op) {
      case op_ref_use:
      case op_ref_def:
      case op_ref_read:
      case op_ref_list: {
        const int32_t x = n->right.value();
        bool constant = false;
        int32_t value = 0;
        if (!newderiv_symbol_qualifies(x, constant, value)) {
          r.unsafe = true;
          return false;
        }
        if (constant) return false;
        ++r.count;
        if (forgetting && x != skip) {
          if (op == op_ref_def || op == op_ref_read) note_assigned(x);
          if (op == op_ref_def || op == op_ref_read || (op == op_ref_use && newderiv_symbol_unsafe(x)))
            newderiv_forget_symbol(*f->L, x, block);
        }
        return false;
      }
      case op_call: case op_subroutine_call:
        r.unsafe = true;
        if (forgetting && call_may_change_anything(n)) newderiv_forget_all(*f->L, block);
        return true;
      case op_argument_holder:
        r.unsafe = true;
        if (forgetting) newderiv_forget_all(*f->L, block);
        return true;
      case op_intrinsic_call: case op_intrinsic_call2:
        if (forgetting && intrinsic_changes_anything(n)) {
          r.unsafe = true;
          newderiv_forget_all(*f->L, block);
        }
        return true;
      case op_function_call:
        if (forgetting && !side_effect_ref_is_pure(n)) {
          r.unsafe = true;
          newderiv_forget_all(*f->L, block);
        }
        return true;
      case op_subscript:
        r.unsafe = true;
        if (forgetting && scratch && block != nullptr && (block->derive_flags & block_derive_subscript_facts) != 0) {
          subscript_facts(*f, n, block);
          return true;
        }
        return false;
      case op_constant:
      case op_infinity:
        return false;
      default:
        if (!op_has_left(op) && !op_has_right(op)) r.unsafe = true;  // another leaf
        return true;
    }
  });
  return r;
}

// Statement examination before the kind-specific work; true when unsafe.
bool examine_statement(walk_frame& f, statement_record* s, int32_t skip, bool scratch) {
  const int32_t k = s->type_of_statement;
  if (k == stmt_kind_end_if || k == stmt_kind_end_logical_if) return true;
  block_record* b = s->block;
  if (k == stmt_kind_do) {
    b = b->block_outer;
    if (live_preds(s) != 2) newderiv_forget_all(*f.L, b);
  } else if (live_preds(s) > 1) {
    newderiv_forget_all(*f.L, b);
  }
  const examination r = examine(&f, s->stmt_expression, b, true, skip, scratch);
  return r.unsafe || r.count == 0;
}

// The bound of a dimension as an expression: the bound symbol's value expression when it stands
// for one, else a reference to it.
expression_node* bound_expression(int32_t symbol) {
  const symbol_record* r = sym_fetch(symbol);
  if ((r->flags & (flag_value_is_expression | flag_enumerator)) != 0 && r->value_expr != nullptr)
    return expr_copy(r->value_expr);
  return expr_make_symref(symbol, op_ref_use);
}

void derive_into_scratch(walk_frame& f, expression_node* relation, block_record* block, int32_t options,
                         int32_t attributes) {
  newderiv_derive_relation(*f.L, lvS(f), relation, block, options, attributes);
}

// Facts from an array element reference whose subscripts lie within the declared bounds.
void subscript_facts(walk_frame& f, const expression_node* ref, block_record* block) {
  std::vector<const expression_node*> reversed;  // last subscript first
  const expression_node* n = ref;
  while (n != nullptr && n->type_of_operation == op_subscript) {
    const expression_node* sub = n->right.node();
    if (sub != nullptr && sub->type_of_operation == op_list) {
      std::vector<const expression_node*> cells;
      for (const expression_node* c = sub; c != nullptr && c->type_of_operation == op_list; c = c->right.node())
        cells.push_back(c->left.node());
      for (auto it = cells.rbegin(); it != cells.rend(); ++it) reversed.push_back(*it);
    } else {
      reversed.push_back(sub);
    }
    n = n->left.node();
  }
  while (n != nullptr && n->type_of_operation == op_paren) n = n->right.node();
  if (!is_symref(n)) return;
  const int32_t array = n->right.value();
  if (array <= 0 || array > sym_count()) return;
  bound_pair_list probe;
  int32_t rank = 0;
  sym_get_bounds(array, probe, rank);
  const auto count = static_cast<int32_t>(reversed.size());
  if (rank <= 0 || count > rank) return;
  std::vector<bound_pair> pairs(static_cast<std::size_t>(rank));
  bound_pair_list list{rank, pairs.data()};
  sym_get_bounds(array, list, rank);
  for (int32_t i = 0; i < count; ++i) {
    const expression_node* sub = reversed[static_cast<std::size_t>(i)];
    const bound_pair dim = pairs[static_cast<std::size_t>(rank - 1 - i)];
    if (sub == nullptr) continue;
    if (examine(&f, sub, block, false, 0, false).unsafe || varies_at_base(sub, block, false)) continue;
    expression_node* upper = dim.upper != 0 ? bound_expression(dim.upper) : nullptr;
    if (dim.lower == 0 && upper != nullptr) {
      int32_t v = 0;
      bool constant = false;
      const bool known = alg_get_integer_constant(upper, v) ||
                         (is_symref(upper) && newderiv_symbol_qualifies(upper->right.value(), constant, v) && constant);
      if (known && v < 2) {
        expr_dispose(upper);
        continue;
      }
    }
    expression_node* lower = dim.lower != 0 ? bound_expression(dim.lower) : expr_make_int_constant(1);
    if (upper != nullptr) {
      derive_into_scratch(f, make_relation(expr_copy(lower), op_le, expr_copy(upper)), block, 0,
                          newderiv_attr_subscript);
      derive_into_scratch(f, make_relation(expr_copy(sub), op_le, upper), block, 0, newderiv_attr_subscript);
    }
    derive_into_scratch(f, make_relation(expr_copy(sub), op_ge, lower), block, 0, newderiv_attr_subscript);
  }
}

// ---- Condition facts ----

// Derives the facts of the condition (negated when negate) into S at the block.
void condition_facts(walk_frame& f, assertdb_level& L, const expression_node* c, bool negate, int32_t options,
                     block_record* block) {
  expr_walk_stack<const expression_node*> stack;
  stack.push(c);
  while (!stack.empty()) {
    const expression_node* n = stack.pop();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if ((!negate && op == op_and) || (negate && op == op_or)) {
      stack.push(n->right.node());
      stack.push(n->left.node());
      continue;
    }
    if (op == op_paren) {
      stack.push(n->right.node());
      continue;
    }
    expression_node* relation = expr_copy(n);
    if (negate) {
      if (is_relation(op))
        relation->type_of_operation = negated_relation(op);
      else
        relation = expr_make_not(relation);
    }
    newderiv_derive_relation(L, lvS(f), relation, block, options, newderiv_attr_condition);
  }
}

// ---- Deciding a condition ----

// The truth of a relation between two expressions compared from the block; false when undecided.
bool decide_relation(const expression_node* a, int32_t op, const expression_node* b, block_record* block,
                     bool& truth) {
  const sign_class_code c = algquery_compare_exprs(a, block, b, block, derive_context, false);
  return algquery_decide_by_class(c, op, truth);
}

bool decide_condition(const expression_node* c, block_record* block, bool& truth) {
  if (c == nullptr) return false;
  // The algebra's integers do not wrap; unsigned ones do (i - 1 < i is false at i = 0).
  if (alg_has_unsigned_arithmetic(c)) return false;
  if (is_relation(c->type_of_operation))
    return decide_relation(c->left.node(), c->type_of_operation, c->right.node(), block, truth);
  expression_node* copy = expr_copy(c);
  algquery_simplify_expr(copy, block, derive_context, false);
  bool decided = false;
  if (copy != nullptr && copy->type_of_operation == op_constant) {
    const int32_t t = logical_truth_of_value(copy->left.value(), copy->type);
    if (t != truth_undecided) {
      decided = true;
      truth = t == truth_true;
    }
  }
  expr_dispose(copy);
  return decided;
}

// The last index value of the loop: first + ((limit - first) / step) * step, the limit without a step.
const expression_node* last_value(newderiv_do_record& r) {
  if (r.last_value == nullptr) {
    if (r.step == nullptr) {
      r.last_value = expr_copy(r.limit);
    } else {
      expression_node* span = expr_make_op(expr_copy(r.limit), op_subtract, expr_copy(r.first));
      expression_node* trips = expr_make_op(span, op_divide, expr_copy(r.step));
      r.last_value = expr_make_op(expr_copy(r.first), op_add, expr_make_op(trips, op_multiply, expr_copy(r.step)));
    }
  }
  return r.last_value;
}

// Marks the IF when its condition on the index of the loop around it changes value at a
// computable iteration.
void index_split_mark(statement_record* s, const expression_node* c) {
  newderiv_do_record* r = do_of_block(s->block);
  if (r == nullptr) return;
  bool own = false;
  bool other = false;
  for_each_node(c, [&](const expression_node* n) {
    if (is_symref(n)) {
      const int32_t x = n->right.value();
      if (x == r->index)
        own = true;
      else if (do_of_index(x) != nullptr)
        other = true;
    }
    return true;
  });
  if (!own || other) return;
  if (r->step_class != sign_positive && r->step_class != sign_nonnegative && r->step_class != sign_negative &&
      r->step_class != sign_nonpositive)
    return;
  expression_node* solved = expr_copy(c);
  if (!is_relation(solved->type_of_operation) || !algquery_isolate_symbol(solved, r->index, derive_context) ||
      !is_relation(solved->type_of_operation)) {
    expr_dispose(solved);
    return;
  }
  int32_t first_op = op_eq;
  int32_t second_op = op_eq;
  bool suffices = true;
  switch (solved->type_of_operation) {
    case op_lt: case op_ge:
      first_op = op_lt;
      second_op = op_le;
      suffices = false;
      break;
    case op_le: case op_gt:
      first_op = op_le;
      second_op = op_lt;
      suffices = false;
      break;
    default:
      break;
  }
  if (r->step_class == sign_negative || r->step_class == sign_nonpositive) {
    first_op = negated_relation(first_op);
    second_op = negated_relation(second_op);
  }
  const expression_node* rhs = solved->right.node();
  bool truth = false;
  const bool first_true = decide_relation(r->first, first_op, rhs, r->block, truth) && truth;
  bool mark = suffices && first_true;
  if (!mark && (suffices || first_true))
    mark = decide_relation(rhs, second_op, last_value(*r), r->block, truth) && truth;
  if (mark) s->stmt_flags |= stmt_flag_assertion;
  expr_dispose(solved);
}

void fold_condition(statement_record* s, bool truth) {
  const block_record* root = current_unit_globals.root_block;
  if (root == nullptr || (root->feature_flags & derive_allowed) == 0) return;
  expr_dispose(s->stmt_expression);
  s->stmt_expression = truth ? logical_make_true() : logical_make_false();
}

// ---- End of a block ----

struct published_fact {
  int32_t symbol = 0;
  expression_node* fact = nullptr;  // a copy
  int32_t attributes = 0;
  bool in_base = false;  // the base level holds it at the block
};

// Carries the range facts of the block in L out to the parent (drop and propagate) and publishes
// those that hold throughout the block in the base level. A loop's own index, and a fact that
// refers to it, stays inside the loop: after the loop the index lies past its limit.
void end_of_block(assertdb_level& L, block_record* b, bool drop, bool propagate, const newderiv_do_record* loop) {
  block_record* q = drop && propagate && b != nullptr ? b->block_outer : nullptr;
  std::vector<published_fact> facts;
  set_level(L);
  for (const newderiv_kept_fact& k : newderiv_collect_facts(3, b)) facts.push_back({k.symbol, k.fact, k.attributes});
  assertdb_level& base = assertdb_base_level();
  for (published_fact& p : facts) {
    const expression_node* value = p.fact->right.node();
    if (q != nullptr) {
      set_level(base);
      const bool local = asksym_has_property64(p.symbol, b) ||
                         (loop != nullptr && (p.symbol == loop->index || expr_references_symbol(loop->index, value)));
      set_level(L);
      if (!local) {
        expression_node* copy = expr_copy(p.fact);
        newderiv_enter_fact(L, L, copy, q, newderiv_opt_no_simplify, p.attributes);
        expr_dispose(copy);
      }
    }
    set_level(base);
    assertdb_iterator probe;
    const expression_node* held = newderiv_find_fact(probe, p.symbol, b, true);
    if (!is_infinity(value) && held == nullptr && !varies_in(p.fact, b, false)) {
      assertdb_add_equality_value(expr_copy(p.fact), b, p.attributes, 0, 0);
      p.in_base = true;
    } else {
      p.in_base = held != nullptr && assertdb_current_kind(probe) == assertdb_kind_value &&
                  expr_match(held, p.fact, false, true, false, false, false, false) == 0;
    }
  }
  set_level(L);
  if (drop) assertdb_drop_block_assertions(b, false);
  // A child's copy of a fact the base level holds for the block says nothing more. A fact that
  // was not published (it varies in the block) is no reason to drop the child's.
  if (b != nullptr && b->block_inner != nullptr) {
    set_level(base);
    for (const published_fact& p : facts) {
      if (!p.in_base) continue;
      for (block_record* c = b->block_inner; c != nullptr; c = c->block_next)
        newderiv_delete_matching_fact(p.symbol, p.fact, c);
    }
  }
  for (published_fact& p : facts) expr_dispose(p.fact);
  set_level(L);
}

// ---- Assignments ----

// Whether the tree may change x, as the modification pass sees it; skip (the target of the
// assignment being looked at) does not count.
bool tree_may_change(const expression_node* e, int32_t x, const expression_node* skip) {
  bool changes = false;
  for_each_node(e, [&](const expression_node* n) {
    if (changes || n == skip) return false;
    const int32_t op = n->type_of_operation;
    if ((op == op_ref_def || op == op_ref_read) && n->right.value() == x) changes = true;
    if (op == op_ref_use && n->right.value() == x && newderiv_symbol_unsafe(x)) changes = true;
    return true;
  });
  return changes;
}

// Whether every change of x in the loop block (nested loops included), other than the statement
// at, is an assignment x = e whose update class (seen from its block at the base level, where
// only facts that hold throughout their blocks are kept) moves x the same way. Only then does a
// fact of x at the loop's entry, widened in that direction, hold on every later trip.
bool loop_updates_one_way(block_record* loop, int32_t x, bool upward, const statement_record* at) {
  if (loop == nullptr || loop->block_first == nullptr) return false;
  assertdb_level* cur = assertdb_current_level();
  set_level(assertdb_base_level());
  bool ok = !asksym_query_property(0, assertdb_prop_may_be_modified, loop, true, 0);
  for (statement_record* s = loop->block_first; ok && s != nullptr; s = s->lexical_succ) {
    // The statements from the DO to the block's last one; without a last one, up to the first
    // statement outside the block.
    if (loop->block_last == nullptr) {
      bool inside = false;
      for (const block_record* b = s->block; b != nullptr && !inside; b = b->block_outer) inside = b == loop;
      if (!inside) break;
    }
    const expression_node* e = s->stmt_expression;
    const expression_node* target = nullptr;
    if (s->type_of_statement == stmt_kind_assignment && e != nullptr && e->type_of_operation == op_assign &&
        e->left.node() != nullptr && e->left.node()->type_of_operation == op_ref_def &&
        e->left.node()->right.value() == x)
      target = e->left.node();
    if (tree_may_change(e, x, target)) ok = false;
    if (ok && target != nullptr && s != at) {
      const expression_node* value = e->right.node();
      switch (value == nullptr ? mono_unknown : algquery_update_class(value, x, s->block)) {
        case mono_nondecreasing:
        case mono_increasing:
          ok = upward;
          break;
        case mono_nonincreasing:
        case mono_decreasing:
          ok = !upward;
          break;
        case mono_invariant:
          break;
        default:
          ok = false;
      }
    }
    if (s == loop->block_last) break;
  }
  if (cur != nullptr) set_level(*cur);
  return ok;
}

void assignment_facts(walk_frame& f, statement_record* s) {
  const expression_node* e = s->stmt_expression;
  const expression_node* target = e->left.node();
  const expression_node* value = e->right.node();
  if (target == nullptr || target->type_of_operation != op_ref_def || value == nullptr) return;
  const int32_t x = target->right.value();
  block_record* b = s->block;
  const newderiv_do_record* inner = st.do_stack;
  auto plain = [&] {
    expression_node* fact = make_fact(x, op_eq, expr_copy(value));
    newderiv_enter_fact(*f.L, lvS(f), fact, b, newderiv_opt_no_lookup | newderiv_opt_forget_first,
                        newderiv_attr_assignment);
    expr_dispose(fact);
  };
  if (inner == nullptr || (inner->trip_props & assertdb_prop_more_trips) == 0) return plain();
  const bool r = expr_references_symbol(x, value);
  const bool v = varies_at_base(value, oldest_do()->block, true);
  if (!r) {
    if (v)
      newderiv_forget_symbol(*f.L, x, b);
    else
      plain();
    return;
  }
  const monotonicity_class_code m = algquery_update_class(value, x, b);
  bool upward = false;
  switch (m) {
    case mono_nondecreasing:
    case mono_increasing:
      upward = true;
      break;
    case mono_nonincreasing:
    case mono_decreasing:
      break;
    case mono_invariant:
      return plain();
    default:
      newderiv_forget_symbol(*f.L, x, b);
      return;
  }
  set_level(*f.L);
  assertdb_iterator it;
  const expression_node* found = newderiv_find_fact(it, x, b, false);
  // The facts of a symbol the loop changes left the level at the loop's entry; the first update
  // in the walk of the body widens the fact the symbol had there.
  // That fact holds on later trips only when every change of x in the loop moves it the same way.
  if (found == nullptr && !st.loop_sides.empty()) {
    const newderiv_loop_side& side = st.loop_sides.back();
    if (!listed(side.assigned, x))
      for (const auto& e : side.entry_facts)
        if (e.first == x) found = e.second;
    if (found != nullptr && !loop_updates_one_way(inner->block, x, upward, s)) found = nullptr;
    // A bound that names a symbol the loop changes holds with that symbol's value at the entry.
    if (found != nullptr && mentions_any(found->right.node(), side.changed)) found = nullptr;
  }
  // Only x .EQ. v or x .EQ. lo .. hi widens: x .NE. v says nothing of the values x moves through.
  if (found == nullptr || found->type_of_operation != op_eq) {
    newderiv_forget_symbol(*f.L, x, b);
    return;
  }
  expression_node* old = expr_copy(found);
  if ((inner->trip_props & assertdb_prop_zero_trips) == 0) newderiv_move_facts(*f.L, lvS(f), b);
  expression_node* old_value = old->right.node();
  expression_node* lo = nullptr;
  expression_node* hi = nullptr;
  if (old_value->type_of_operation == op_interval) {
    lo = expr_copy(old_value->left.node());
    hi = expr_copy(old_value->right.node());
  } else {
    lo = expr_copy(old_value);
    hi = expr_copy(old_value);
  }
  if (upward) {
    expr_dispose(hi);
    hi = alg_make_infinity(1);
  } else {
    expr_dispose(lo);
    lo = alg_make_infinity(-1);
  }
  expr_dispose(old);
  expression_node* fact = make_fact(x, op_eq, make_range(lo, hi));
  newderiv_enter_fact(*f.L, lvS(f), fact, b, newderiv_opt_no_lookup | newderiv_opt_forget_first,
                      newderiv_attr_assignment);
  expr_dispose(fact);
}

void handle_assignment(walk_frame& f, statement_record* s) {
  const expression_node* e = s->stmt_expression;
  int32_t target = 0;
  if (e != nullptr && e->type_of_operation == op_assign && e->left.node() != nullptr &&
      e->left.node()->type_of_operation == op_ref_def)
    target = e->left.node()->right.value();
  const bool unsafe = examine_statement(f, s, target, true);
  if (!unsafe) {
    assignment_facts(f, s);
    if (target != 0) note_assigned(target);
    newderiv_move_facts(*f.L, lvS(f), s->block);
  } else {
    if (target != 0) note_assigned(target);
    newderiv_move_facts(*f.L, lvS(f), s->block);
    if (target != 0) newderiv_forget_symbol(*f.L, target, s->block);
  }
  set_level(*f.L);
}

// ---- IF handling ----

void finish_if(walk_frame& f, statement_record* join) {
  statement_record* s = f.at;
  f.pending = pend_none;
  if (s->type_of_statement == stmt_kind_else_if) {
    f.join = join;
    f.s = nullptr;
  } else {
    f.s = join != nullptr ? succ(join, 0) : nullptr;
  }
}

bool begin_if(walk_frame& f, statement_record* s, walk_call& call) {
  block_record* b = s->block;
  f.at = s;
  const expression_node* c = s->stmt_expression;
  // An IF that holds its governed assignment (a conditional assignment) is never decided: folding
  // would drop the assignment with the condition.
  const bool unsafe = examine_statement(f, s, 0, true) || c == nullptr ||
                      c->type_of_operation == op_conditional_assignment ||
                      (s->stmt_flags & stmt_flag_conditional_assignment) != 0;
  if (unsafe) newderiv_move_facts(*f.L, lvS(f), b);
  set_level(*f.L);
  f.safe = !unsafe;
  bool decided = false;
  bool truth = false;
  if (f.safe) {
    const newderiv_do_record* oldest = oldest_do();
    if (oldest == nullptr || !varies_at_base(c, oldest->block, true)) {
      decided = decide_condition(c, b, truth);
      if (!decided) index_split_mark(s, c);
    }
  }
  if (!decided) {
    copy_level(*f.L, lvT(f));
    if (f.safe) {
      condition_facts(f, lvT(f), c, false, 0, b);
      newderiv_move_facts(lvT(f), lvS(f), b);
    }
    newderiv_level_stack_push(*f.L);
    set_level(lvT(f));
    f.pending = pend_if_then;
    call = {&lvT(f), succ(s, 0)};
    return true;
  }
  condition_facts(f, *f.L, c, !truth, 0, b);
  newderiv_move_facts(*f.L, lvS(f), b);
  fold_condition(s, truth);
  f.pending = pend_if_decided;
  call = {f.L, succ(s, truth ? 0 : 1)};
  return true;
}

bool resume_if_then(walk_frame& f, walk_call& call) {
  newderiv_level_stack_pop();
  set_level(*f.L);
  f.jt = f.sub_join;
  f.xt = f.sub_exit;
  statement_record* s = f.at;
  block_record* b = s->block;
  copy_level(*f.L, lvE(f));
  if (f.safe) {
    condition_facts(f, lvE(f), s->stmt_expression, true, 0, b);
    newderiv_move_facts(lvE(f), lvS(f), b);
  }
  newderiv_level_stack_push(*f.L);
  set_level(lvE(f));
  f.pending = pend_if_else;
  call = {&lvE(f), succ(s, 1)};
  return true;
}

// When one side of an IF left the unit, what the other side learned holds from the IF on only,
// not throughout the block: the symbols of the facts in after that before lacks (or holds
// otherwise) count as modified at the block, so that no such fact is published there or above.
void mark_learned_after_if(assertdb_level& before, assertdb_level& after, block_record* b) {
  set_level(after);
  std::vector<newderiv_kept_fact> learned = newderiv_collect_facts(4, nullptr);
  set_level(before);
  for (newderiv_kept_fact& k : learned) {
    if (k.symbol == 0) {
      expr_dispose(k.fact);
      continue;
    }
    assertdb_iterator probe;
    const expression_node* held = newderiv_find_fact(probe, k.symbol, k.block, false);
    if (held == nullptr || expr_match(held, k.fact, false, true, false, false, false, false) != 0)
      newderiv_mark_modified(k.symbol, b);
    expr_dispose(k.fact);
  }
  set_level(before);
}

void resume_if_else(walk_frame& f) {
  newderiv_level_stack_pop();
  set_level(*f.L);
  statement_record* je = f.sub_join;
  statement_record* xe = f.sub_exit;
  statement_record* s = f.at;
  block_record* b = s->block;
  if (f.xt == nullptr && xe == nullptr) {
    newderiv_join_levels(*f.L, lvT(f), lvE(f));
  } else if ((f.xt == nullptr) != (xe == nullptr)) {
    // One side left the unit: after the IF holds what the other side knows at its end, its
    // condition included. Deriving the condition again into the level from before the IF would
    // bring back facts of symbols that side changed.
    assertdb_level& survivor = f.xt == nullptr ? lvT(f) : lvE(f);
    if (!(b != nullptr && b->block_first == s)) mark_learned_after_if(*f.L, survivor, b);
    copy_level(survivor, *f.L);
    // The condition's facts hold only from the IF on, not throughout the block.
    if (f.safe && !(b != nullptr && b->block_first == s))
      for_each_node(s->stmt_expression, [&](const expression_node* n) {
        bool constant = false;
        int32_t value = 0;
        if (is_symref(n) && newderiv_symbol_qualifies(n->right.value(), constant, value) && !constant)
          newderiv_mark_modified(n->right.value(), b);
        return true;
      });
  }
  set_level(*f.L);
  finish_if(f, f.jt != nullptr ? f.jt : je);
}

// ---- DO loops ----

// The trip properties of a loop from the sign class of (trip count - 1).
std::uint32_t trip_properties(sign_class_code c, bool once) {
  switch (c) {
    case sign_positive: return assertdb_prop_more_trips;
    case sign_zero: return assertdb_prop_one_trip;
    case sign_nonnegative: return assertdb_prop_one_trip | assertdb_prop_more_trips;
    case sign_negative: return once ? assertdb_prop_one_trip : assertdb_prop_zero_trips;
    case sign_nonpositive:
      return once ? assertdb_prop_one_trip : assertdb_prop_zero_trips | assertdb_prop_one_trip;
    default: return once ? assertdb_prop_one_trip | assertdb_prop_more_trips : trip_bits;
  }
}

// The walk sees the body of a loop once, with the facts from the loop's entry. What it derives
// there must hold on every trip, so the facts of the symbols the loop changes leave the level (at
// the loop block and every block around it, with the facts that mention them) once they are kept
// aside for the widening of updates.
void enter_loop_level(assertdb_level& L, block_record* b, newderiv_loop_side& side) {
  set_level(assertdb_base_level());
  assertdb_iterator it;
  for (bool end = assertdb_first(it, assertdb_mode_block, 0, b, assertdb_walk_records_only); !end; end = assertdb_next(it)) {
    int32_t x = 0;
    block_record* rb = nullptr;
    std::uint32_t props = 0;
    assertdb_record_props(it, x, rb, props);
    if (x != 0 && (props & assertdb_prop_may_be_modified) != 0) side.changed.push_back(x);
  }
  set_level(L);
  for (const int32_t x : side.changed) {
    assertdb_iterator probe;
    const expression_node* fact = newderiv_find_fact(probe, x, b, false);
    if (fact != nullptr) side.entry_facts.emplace_back(x, expr_copy(fact));
  }
  for (const int32_t x : side.changed)
    for (block_record* blk = b; blk != nullptr; blk = blk->block_outer) assertdb_remove_record_with_dependents(x, blk);
}

void loop_facts(walk_frame& f, newderiv_do_record& r) {
  block_record* b = r.block;
  r.step_class = r.step == nullptr ? sign_positive : algquery_sign_class(r.step, b, derive_context, false);
  int32_t step_op = 0;
  int32_t bounds_op = 0;
  bool ascending = true;
  switch (r.step_class) {
    case sign_positive:
    case sign_nonnegative:
      step_op = op_gt;
      bounds_op = op_le;
      break;
    case sign_negative:
    case sign_nonpositive:
      step_op = op_lt;
      bounds_op = op_ge;
      ascending = false;
      break;
    default:
      return;
  }
  // A bound that names a symbol the loop changes (its own index included) holds with the value
  // the symbol had at the entry only: no fact is drawn from it.
  std::vector<int32_t> changed = st.loop_sides.back().changed;
  changed.push_back(r.index);
  if (r.step != nullptr && !mentions_any(r.step, changed))
    derive_into_scratch(f, make_relation(expr_copy(r.step), step_op, expr_make_int_constant(0)), b, 0,
                        newderiv_attr_loop_bounds);
  if (mentions_any(r.first, changed) || mentions_any(r.limit, changed)) return;
  derive_into_scratch(f, make_relation(expr_copy(r.first), bounds_op, expr_copy(r.limit)), b, 0,
                      newderiv_attr_loop_bounds);
  expression_node* range = ascending ? make_range(expr_copy(r.first), expr_copy(r.limit))
                                     : make_range(expr_copy(r.limit), expr_copy(r.first));
  expression_node* fact = make_fact(r.index, op_eq, range);
  newderiv_enter_fact(*f.L, lvS(f), fact, b, 0, newderiv_attr_loop_index);
  expr_dispose(fact);
}

bool begin_do(walk_frame& f, statement_record* s, walk_call& call) {
  block_record* b = s->block;
  if (b == nullptr || b->block_first != s || b->block_outer == nullptr)
    ir_internal_error("DO outside its loop block");
  block_record* p = b->block_outer;
  f.at = s;
  const bool unsafe = examine_statement(f, s, 0, true);
  if (unsafe) newderiv_move_facts(*f.L, lvS(f), b);
  set_level(*f.L);

  newderiv_do_record* r = st.do_registry.take();
  *r = newderiv_do_record{};
  r->block = b;
  do_loop_control(s, r->index, r->first, r->limit, r->step);
  r->link = st.do_stack;
  if (st.do_stack != nullptr) {
    block_record* outer = oldest_do()->block;
    r->bounds_vary = varies_at_base(r->first, outer, true) || varies_at_base(r->limit, outer, true) ||
                     (r->step != nullptr && varies_at_base(r->step, outer, true));
  }
  st.do_stack = r;
  st.loop_sides.emplace_back();

  const bool once = (b->derive_flags & block_derive_runs_once) != 0;
  sign_class_code c = sign_undecided;
  if (!unsafe && !r->bounds_vary && r->first != nullptr && r->limit != nullptr) {
    expression_node* count = alg_trip_count_expr(r->first, r->limit, r->step, derive_context);
    if (count != nullptr) {
      expression_node* one = expr_make_int_constant(1);
      c = algquery_compare_exprs(count, p, one, p, derive_context, false);
      expr_dispose(one);
      expr_dispose(count);
    }
  }
  r->trip_props = trip_properties(c, once);
  set_level(assertdb_base_level());
  assertdb_add_property(0, r->trip_props, b);
  set_level(*f.L);

  if (r->trip_props == assertdb_prop_zero_trips) {
    pop_do();
    f.s = succ(s, 1);
    return false;
  }
  assertdb_copy_assertions(p, b, 0, true);
  enter_loop_level(*f.L, b, st.loop_sides.back());
  if (!unsafe && r->index != 0 && r->first != nullptr && r->limit != nullptr) {
    loop_facts(f, *r);
    newderiv_move_facts(*f.L, lvS(f), b);
  }
  set_level(*f.L);
  f.loop = r;
  f.pending = pend_do_body;
  call = {f.L, succ(s, 0)};
  return true;
}

void resume_do(walk_frame& f) {
  newderiv_do_record* r = f.loop;
  end_of_block(*f.L, r->block, true, (r->trip_props & assertdb_prop_zero_trips) == 0, r);
  pop_do();
  f.loop = nullptr;
  f.pending = pend_none;
  f.s = succ(f.at, 1);
}

// ---- Copies of a walk for each successor ----

bool next_copy(walk_frame& f, walk_call& call) {
  statement_record* s = f.at;
  while (f.next_succ < s->flow_succ_count) {
    statement_record* t = s->flow_succs[f.next_succ++];
    if (t == nullptr) continue;
    copy_level(*f.L, lvT(f));
    newderiv_level_stack_push(*f.L);
    set_level(lvT(f));
    f.pending = pend_copies;
    call = {&lvT(f), t};
    return true;
  }
  f.pending = pend_none;
  f.s = nullptr;
  set_level(*f.L);
  return false;
}

bool begin_copies(walk_frame& f, statement_record* s, walk_call& call) {
  f.at = s;
  f.next_succ = 0;
  return next_copy(f, call);
}

// ---- The walk machine ----

bool kind_walks_copies(int32_t k) {
  return (k >= stmt_kind_goto && k <= stmt_kind_assigned_goto_list) ||
         (k >= stmt_kind_two_way_if && k <= stmt_kind_two_way_if2) ||
         (k >= stmt_kind_f90_first && k <= stmt_kind_f90_last);
}

// Runs the frame until it needs a walk of its own (true, with the call) or ends (false).
bool step(walk_frame& f, walk_call& call) {
  switch (f.pending) {
    case pend_copies:
      newderiv_level_stack_pop();
      set_level(*f.L);
      if (next_copy(f, call)) return true;
      break;
    case pend_if_then:
      return resume_if_then(f, call);
    case pend_if_else:
      resume_if_else(f);
      break;
    case pend_if_decided:
      finish_if(f, f.sub_join);
      break;
    case pend_do_body:
      resume_do(f);
      break;
    default:
      break;
  }
  while (f.s != nullptr && f.s->scratch1 == 0) {
    statement_record* s = f.s;
    s->scratch1 = 1;
    const int32_t k = s->type_of_statement;
    switch (k) {
      case stmt_kind_assignment:
        if (s->stmt_expression != nullptr && s->stmt_expression->type_of_operation == op_assign) {
          handle_assignment(f, s);
          f.s = succ(s, 0);
          continue;
        }
        break;
      case stmt_kind_logical_if:
      case stmt_kind_block_if:
      case stmt_kind_else_if:
        if (begin_if(f, s, call)) return true;
        continue;
      case stmt_kind_end_logical_if:
      case stmt_kind_end_if:
        f.join = s;
        f.s = nullptr;
        continue;
      case stmt_kind_return:
      case stmt_kind_stop:
        f.exit = s;
        f.s = nullptr;
        continue;
      case stmt_kind_do:
        if (begin_do(f, s, call)) return true;
        continue;
      default:
        break;
    }
    examine_statement(f, s, 0, false);
    set_level(*f.L);
    int32_t n = 0;
    for (int32_t i = 0; i < s->flow_succ_count; ++i)
      if (s->flow_succs[i] != nullptr) ++n;
    if (kind_walks_copies(k) || n > 1) {
      if (begin_copies(f, s, call)) return true;
      continue;
    }
    f.s = nullptr;
    for (int32_t i = 0; n == 1 && i < s->flow_succ_count && f.s == nullptr; ++i) f.s = s->flow_succs[i];
  }
  // The path runs into a statement an earlier walk went through (a label): what this walk knows
  // at its end does not hold after that statement, which forgot its block's facts when it was
  // walked. Joins at END IFs and the back edge of a DO end walks as they should.
  if (f.s != nullptr) {
    const int32_t k = f.s->type_of_statement;
    if (k != stmt_kind_end_if && k != stmt_kind_end_logical_if && k != stmt_kind_do) {
      set_level(*f.L);
      for (block_record* blk = f.s->block; blk != nullptr; blk = blk->block_outer)
        assertdb_drop_block_assertions(blk, false);
    }
    f.s = nullptr;
  }
  return false;
}

void open_frame(std::deque<walk_frame>& frames, assertdb_level* level, statement_record* start) {
  walk_frame& f = frames.emplace_back();
  f.L = level;
  f.s = start;
  set_level(*f.L);
}

void close_frame(walk_frame& f) {
  if (f.made[0]) assertdb_pop_scope(f.S);
  if (f.made[1]) assertdb_pop_scope(f.T);
  if (f.made[2]) assertdb_pop_scope(f.E);
  set_level(*f.L);
}

// The walk from the statement in the level: its join and exit statements. The nested walks run on
// an explicit stack, so that long chains of branches do not deepen the call stack.
std::pair<statement_record*, statement_record*> walk(assertdb_level& L, statement_record* start) {
  std::deque<walk_frame> frames;
  open_frame(frames, &L, start);
  for (;;) {
    walk_call call;
    if (step(frames.back(), call)) {
      open_frame(frames, call.level, call.start);
      continue;
    }
    walk_frame& done = frames.back();
    const std::pair<statement_record*, statement_record*> result{done.join, done.exit};
    close_frame(done);
    frames.pop_back();
    if (frames.empty()) return result;
    frames.back().sub_join = result.first;
    frames.back().sub_exit = result.second;
  }
}

// ---- User assertions ----

// Converts the user's assertions of the base level into range facts in A, removing from the base
// level what was converted.
void convert_user_assertions(assertdb_level& A) {
  assertdb_level& base = assertdb_base_level();
  assertdb_level P;
  assertdb_push_scope(P, 100, 20);
  assertdb_merge_scope(base, P);
  set_level(P);
  walk_frame probe;  // examination without forgetting needs no level of its own
  probe.L = &A;
  assertdb_iterator it;
  for (bool end = assertdb_first(it, assertdb_mode_level_blocks, 0, nullptr, 0); !end; end = assertdb_next(it)) {
    const int32_t kind = assertdb_current_kind(it);
    if (kind == assertdb_kind_property || kind == assertdb_kind_none) continue;
    std::uint32_t bits = 0;
    int32_t x = 0;
    block_record* b = nullptr;
    std::uint32_t props = 0;
    assertdb_record_props(it, x, b, props);
    const expression_node* value = assertdb_entry_value(it, bits, assertdb_mask_all);
    if (value == nullptr) continue;
    const examination ex = examine(&probe, value, b, false, 0, false);
    if (ex.unsafe || ex.count == 0) continue;
    expression_node* e = expr_copy(value);
    set_level(A);
    bool converted = false;
    if (!assertdb_is_range_equality(e)) {
      converted = newderiv_derive_from_relation(A, A, e, e, b, 0, newderiv_attr_user, 0);
    } else {
      expression_node* fact = expr_copy(e);
      converted = newderiv_enter_fact(A, A, fact, b, newderiv_opt_no_simplify | newderiv_opt_no_lookup,
                                      newderiv_attr_user);
      expr_dispose(fact);
    }
    if (converted) {
      set_level(base);
      newderiv_delete_matching_fact(x, e, b);
    }
    expr_dispose(e);
    set_level(P);
  }
  assertdb_pop_scope(P);
  set_level(A);
}

}  // namespace

void newderiv_module_init() {
  st = newderiv_state{};
  st.initialised = true;
  st.do_registry.register_type(cs("newderiv_do_stack"), 100);
  newderiv_level_stack_init();
}

bool newderiv_initialised() { return st.initialised; }

void newderiv_derive_assertions() {
  if (!st.initialised || switch_block.assertions_on == 0) return;
  block_record* root = current_unit_globals.root_block;
  if (root == nullptr || (root->feature_flags & derive_allowed) == 0) return;
  statement_record* source = current_unit_globals.flow_source;
  if (source == nullptr || assertdb_current_level() == nullptr) return;

  Lqqmrk();
  global_utilities_module_init();
  algquery_isolation_memo_begin();
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) s->scratch1 = 0;
  assertdb_level& base = assertdb_base_level();
  set_level(base);
  modification_pass();

  assertdb_level A;
  assertdb_push_scope(A, 100, 20);
  convert_user_assertions(A);

  assertdb_level W;
  assertdb_push_scope(W, 100, 20);
  for (int32_t i = 0; i < source->flow_succ_count; ++i) {
    statement_record* start = source->flow_succs[i];
    if (start == nullptr) continue;
    copy_level(A, W);
    walk(W, start);
    end_of_block(W, start->block, false, false, nullptr);
  }

  assertdb_pop_scope(A);
  assertdb_pop_scope(W);
  while (st.do_stack != nullptr) pop_do();
  st.loop_sides.clear();
  newderiv_level_stack_reset();
  set_level(base);
  assertdb_clear_property(0, assertdb_prop_may_be_modified, nullptr, assertdb_mode_level_blocks);
  global_utilities_module_reset();  // its next user starts afresh
  algquery_isolation_memo_end();
  heap_release();
}

void newderiv_final_index_value(statement_record* do_statement) {
  if (!st.initialised || do_statement == nullptr || do_statement->block == nullptr) return;
  block_record* b = do_statement->block;
  int32_t index = 0;
  expression_node* first = nullptr;
  expression_node* limit = nullptr;
  expression_node* step = nullptr;
  do_loop_control(do_statement, index, first, limit, step);
  if (index == 0 || first == nullptr || limit == nullptr) return;
  assertdb_level* cur = assertdb_current_level();
  assertdb_level& base = assertdb_base_level();
  set_level(base);
  if (!asksym_has_property64(index, b)) {
    expression_node* value = nullptr;
    if (step == nullptr) {
      value = expr_make_op(expr_copy(limit), op_add, expr_make_int_constant(1));
    } else {
      expression_node* span = expr_make_op(expr_make_op(expr_copy(limit), op_subtract, expr_copy(first)), op_add,
                                           expr_copy(step));
      expression_node* trips = expr_make_op(span, op_divide, expr_copy(step));
      value = expr_make_op(expr_copy(first), op_add, expr_make_op(trips, op_multiply, expr_copy(step)));
    }
    expression_node* fact = make_fact(index, op_eq, value);
    newderiv_enter_fact(base, base, fact, b->block_outer, newderiv_opt_no_lookup | newderiv_opt_forget_first,
                        newderiv_attr_assignment);
    expr_dispose(fact);
  }
  if (cur != nullptr) set_level(*cur);
}

int32_t newderiv_do_records_in_use() {
  const thing_id id = st.do_registry.id();
  if (!st.initialised || id == nullptr) return 0;
  int32_t handed_out = 0;
  for (const thing_chunk* c = id->first_chunk; c != nullptr; c = c->next_chunk) handed_out += c->next_fresh - c->first_number;
  return handed_out - id->free_count;
}

void newderiv_module_reset() { st = newderiv_state{}; }

}  // namespace lor
