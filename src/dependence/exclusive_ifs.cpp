/*
 * Removes dependence directions, or whole arcs, that an IF testing a loop index for equality makes
 * impossible. The set-up walks the blocks with a stack of the enclosing loops, solves each such
 * guard for an index, and files the solved value with the guarded items under that loop's block
 * number. Pruning then looks up both ends of each data arc in those records and compares
 * iterations or subscript values symbolically. An unknown comparison leaves the arc as it is.
 * Pruning disposes the records, so every pruning pass needs its own set-up before it.
 */
#include "dependence/exclusive_ifs.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "dependence/arc_builder.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/address_taken.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/index_expressions.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "symbolic/oracle.hpp"

namespace lor {
namespace {

constexpr int32_t full_mask = 0x7ffff;

// How the loop runs: 0 upward (no step, or a positive constant), 1 downward or still (a constant
// of 0 or less), 2 a step that is not constant.
enum : int32_t { step_up = 0, step_down = 1, step_unknown = 2 };

// Copied whole into each condition record, because the walk pops its own entry from the stack long
// before pruning needs the bounds. The expression pointers are not disposed here.
struct loop_bounds {
  int32_t index = 0;
  expression_node* initial = nullptr;
  expression_node* limit = nullptr;
  expression_node* step = nullptr;
  int32_t step_direction = step_up;
  block_record* loop = nullptr;
};

// There is no destructor, so copying or moving a record only copies the value pointer. The copy in
// the state's lists is the one free_values disposes.
struct condition_record {
  int32_t if_item = 0;
  std::set<int32_t> items;  // the guarded part's items, the IF's own first
  int32_t kind = exclusive_ifs_unsolved;
  expression_node* value = nullptr;  // owned
  loop_bounds bounds;
};

// The loop stack matters only while walk_block runs. The records live from set-up to the end of
// pruning, and usable is set only once the walk has finished.
struct exclusive_ifs_state {
  bool initialised = false;
  bool usable = false;
  std::vector<loop_bounds> loops;                      // the walk's stack, innermost last
  std::map<int32_t, std::vector<condition_record>> records;  // per loop block number, newest first
};
exclusive_ifs_state st;

bool is_variable_ref(const expression_node* e) { return e != nullptr && op_is_reference(e->type_of_operation); }

// Callers compare the count with one: rotate can isolate a symbol that occurs once, as in i + 3,
// but not one that occurs on both sides of an operator, as in i + i * k.
int32_t count_symbol_refs(const expression_node* e, int32_t x) {
  if (e == nullptr) return 0;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) return e->right_value() == x ? 1 : 0;
  int32_t n = 0;
  if (op_has_left(op)) n += count_symbol_refs(e->left_node(), x);
  if (op_has_right(op)) n += count_symbol_refs(e->right_node(), x);
  return n;
}

bool refers_to_symbol(const expression_node* e, int32_t x) { return count_symbol_refs(e, x) != 0; }

void collect_variables(const expression_node* e, std::vector<int32_t>& out) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    // Constants (literals, enumerators) keep their values.
    const int32_t v = e->right_value();
    // The range test comes first so that sym_fetch sees only valid symbol numbers; a number
    // outside the table is kept as a variable, the cautious choice. A symbol used twice is listed
    // twice.
    if (v < 1 || v > sym_count() || sym_fetch(v)->symbol_class != sym_class_constant) out.push_back(v);
    return;
  }
  if (op_has_left(op)) collect_variables(e->left_node(), out);
  if (op_has_right(op)) collect_variables(e->right_node(), out);
}

// Replaces every reference to x in the tree by a fresh copy of f.
void substitute_symbol(expression_node*& e, int32_t x, const expression_node* f) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    if (e->right_value() == x) {
      // The old node is freed before f is copied, so f must not be part of this tree. The caller
      // keeps f, which lets one value or bound serve several substitutions.
      expr_dispose(e);
      e = expr_copy(f);
    }
    return;
  }
  if (op_has_left(op)) {
    expression_node* l = e->left_node();
    substitute_symbol(l, x, f);
    // The recursive call may have replaced the child node itself, so the parent must be pointed at
    // the new one.
    e->set_left_node(l);
  }
  if (op_has_right(op)) {
    expression_node* r = e->right_node();
    substitute_symbol(r, x, f);
    e->set_right_node(r);
  }
}

void simplify(expression_node*& e) {
  if (e != nullptr) upcall::simplify_expr(e, 0, full_mask);
}

bool constant_of(const expression_node* e, int32_t& v) { return e != nullptr && indexexpr_constant_value(e, v); }

bool has_definition_of(const expression_node* e, int32_t v) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) return op == op_ref_def && e->right_value() == v;
  return (op_has_left(op) && has_definition_of(e->left_node(), v)) ||
         (op_has_right(op) && has_definition_of(e->right_node(), v));
}

// Whether one of the symbols may be defined by a statement of the loop: a symbol whose address
// may be taken always (a store through a pointer or a call may reach it), any other when a
// statement of the loop assigns it.
bool symbols_defined_in_loop(const std::vector<int32_t>& vars, const block_record* loop) {
  // An expression without variables cannot change, whatever the loop does. The next test goes the
  // other way: with no statements to inspect, the symbols count as defined.
  if (vars.empty()) return false;
  if (loop == nullptr || loop->block_first == nullptr) return true;
  for (int32_t v : vars) {
    if (ptr_symbol_is_address_taken(v)) return true;
    for (const statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
      if (has_definition_of(s->stmt_expression, v)) return true;
      // The lexical chain continues past the loop, so the scan has to end at the block's last
      // statement, after that statement itself has been checked.
      if (s == loop->block_last) break;
    }
  }
  return false;
}

// Whether some variable of the expression may be defined by a statement of the loop.
bool defined_in_loop(const expression_node* e, const block_record* loop) {
  std::vector<int32_t> vars;
  collect_variables(e, vars);
  return symbols_defined_in_loop(vars, loop);
}

// The sign of a sum or difference of two simple operands from the assertions.
bool call_assertions(const expression_node* d, int32_t& code) {
  // Calling this with both switches off is an internal error that ends the run;
  // exclusive_ifs_compare tests the switches first.
  if (switch_block.question_switch == 0 && switch_block.two_version_switch == 0) {
    msg_report_p1(msg_internal_error, cs("pickif_call_assertions"));
    rt_terminate();
  }
  block_record* region = dep_arcs().region;
  if (region == nullptr || region->orig_loop == nullptr) return false;
  const int32_t op = d->type_of_operation;
  if (op != op_add && op != op_subtract) return false;
  const expression_node* l = d->left_node();
  const expression_node* r = d->right_node();
  int32_t lc = 0;
  int32_t rc = 0;
  const bool lv = is_variable_ref(l);
  const bool rv = is_variable_ref(r);
  const bool lk = !lv && constant_of(l, lc);
  const bool rk = !rv && constant_of(r, rc);
  if (!(lv || lk) || !(rv || rk)) return false;
  int32_t relation = 0;
  if (lv && rv) {
    if (op != op_subtract) return false;
    relation = oracle_whatrel_pair(l->right_value(), r->right_value(), region);
  } else if (lv) {
    // The sign of v + c is the relation of v to -c, and that of v - c its relation to c: for v + 3
    // the oracle is asked about v against -3.
    relation = oracle_whatrel_const(l->right_value(), op == op_add ? -rc : rc, region);
  } else if (rv) {
    relation = oracle_whatrel_const(r->right_value(), op == op_add ? -lc : lc, region);
    // For c - v the oracle relates v to c, which is the opposite sign: with 5 - v and v < 5 known,
    // the difference is positive, so less becomes greater.
    if (op == op_subtract) relation = relation == op_lt ? op_gt : relation == op_gt ? op_lt : relation;
  } else {
    const int64_t v = op == op_add ? int64_t{lc} + rc : int64_t{lc} - rc;
    code = v == 0 ? exclusive_ifs_equal : v < 0 ? exclusive_ifs_less : exclusive_ifs_greater;
    return true;
  }
  if (relation == op_eq) code = exclusive_ifs_equal;
  else if (relation == op_lt) code = exclusive_ifs_less;
  else if (relation == op_gt) code = exclusive_ifs_greater;
  else return false;
  return true;
}

// Solves t == value for x; t and value are owned and consumed (value becomes the solution).
bool rotate(expression_node*& t, expression_node*& value, int32_t x) {
  // Each round moves one operator from t to value and keeps t == value true. For 2*i - 6 == 0,
  // value becomes 0 + 6 and t becomes 2*i; then 6 % 2 is 0, so value becomes 3 and t is i. With
  // 2*i - 7 the remainder is 1 and the solve fails. x must occur exactly once in t, or it would be
  // carried into value. On failure both trees still belong to the caller.
  while (t != nullptr) {
    const int32_t op = t->type_of_operation;
    if (op != op_add && op != op_subtract && op != op_multiply) break;
    expression_node* l = t->left_node();
    expression_node* r = t->right_node();
    const bool in_left = refers_to_symbol(l, x);
    if (op == op_multiply) {
      // Only a constant factor that divides a constant value: an integer division would lose
      // the values that truncate to the same quotient.
      int32_t c = 0;
      int32_t v = 0;
      simplify(value);
      if (!constant_of(in_left ? r : l, c) || c == 0 || !constant_of(value, v) || v % c != 0) return false;
      expr_dispose(value);
      value = expr_make_int_constant(v / c);
    } else if (in_left) {
      value = expr_make_op(value, op == op_add ? op_subtract : op_add, expr_copy(r));
    } else if (op == op_add) {
      value = expr_make_op(value, op_subtract, expr_copy(l));
    } else {
      value = expr_make_op(expr_copy(l), op_subtract, value);
    }
    // The surviving operand belongs to t, so it is copied before t is disposed.
    expression_node* keep = expr_copy(in_left ? l : r);
    expr_dispose(t);
    t = keep;
  }
  return t != nullptr && is_variable_ref(t) && t->right_value() == x;
}

// The first record of the loop's list whose item set holds the item.
const condition_record* find_condition(const std::vector<condition_record>& list, int32_t item) {
  // Lists are newest first and the walk meets an outer IF before the IFs nested in it, so an item
  // under two guards on the same index gets the inner guard's record.
  for (const condition_record& r : list)
    if (r.items.count(item) != 0) return &r;
  return nullptr;
}

// The subscripts of a reference, outermost node first.
std::vector<const expression_node*> subscripts_of(const expression_node* r) {
  std::vector<const expression_node*> out;
  // A reference that is not subscripted gives an empty list, which makes outside_range return
  // false.
  for (const expression_node* e = r; e != nullptr && e->type_of_operation == op_subscript; e = e->left_node())
    out.push_back(e->right_node());
  return out;
}

// Whether the subscript is linear in the index (reached through +, -, negation and constant
// factors only) and every other variable of it keeps its value in the loop.
bool linear_in_index(const expression_node* e, int32_t x, const block_record* loop) {
  // Linearity is what lets outside_range look at the two loop bounds alone: a linear subscript has
  // its extremes at the ends of the index range, while something like i * i could turn in between.
  if (count_symbol_refs(e, x) != 1) return false;
  const expression_node* n = e;
  while (!is_variable_ref(n)) {
    const int32_t op = n->type_of_operation;
    if (op == op_negate) {
      n = n->right_node();
      continue;
    }
    if (op != op_add && op != op_subtract && op != op_multiply) return false;
    const bool in_left = refers_to_symbol(n->left_node(), x);
    int32_t c = 0;
    if (op == op_multiply && !constant_of(in_left ? n->right_node() : n->left_node(), c)) return false;
    n = in_left ? n->left_node() : n->right_node();
  }
  std::vector<int32_t> vars;
  collect_variables(e, vars);
  // The index is taken out before the check because the loop itself changes it, and that change is
  // the sweep being measured.
  vars.erase(std::remove(vars.begin(), vars.end(), x), vars.end());
  return !symbols_defined_in_loop(vars, loop);
}

// Whether v can lie between lo and hi (in either order); true whenever a comparison fails.
bool value_in_range(const expression_node* v, const expression_node* lo, const expression_node* hi) {
  const int32_t a = exclusive_ifs_compare(v, lo);
  const int32_t b = exclusive_ifs_compare(v, hi);
  if (a == exclusive_ifs_unknown || b == exclusive_ifs_unknown) return true;
  // Both orders are tried because a falling subscript or a downward loop puts the larger value in
  // lo. With lo 10, hi 1 and v 5, v is less than lo and greater than hi, so within_down holds.
  const bool within_up = a != exclusive_ifs_less && b != exclusive_ifs_greater;
  const bool within_down = a != exclusive_ifs_greater && b != exclusive_ifs_less;
  return within_up || within_down;
}

// The range rule: the fixed-iteration end's subscript value against the range the other end's
// subscript sweeps over the loop; true when the arc can be broken.
bool outside_range(const condition_record& r, const expression_node* fixed_ref, const expression_node* other_ref) {
  const int32_t x = r.bounds.index;
  const std::vector<const expression_node*> fixed = subscripts_of(fixed_ref);
  const std::vector<const expression_node*> other = subscripts_of(other_ref);
  // One subscript position is enough to separate two references, so only the first position where
  // the fixed reference uses the index is tried. Differing subscript counts give no answer, since
  // positions would not correspond.
  std::size_t p = 0;
  while (p < fixed.size() && !refers_to_symbol(fixed[p], x)) ++p;
  if (p >= fixed.size() || p >= other.size() || fixed.size() != other.size()) return false;
  if (!linear_in_index(other[p], x, r.bounds.loop)) return false;
  if (r.bounds.initial == nullptr || r.bounds.limit == nullptr) return false;
  // Copies are substituted because the originals are part of the program's references. For a loop
  // from 1 to 10 with guard i == 3, A(i+20) against A(i) gives v 23, lo 1 and hi 10; 23 is greater
  // than both, so it lies outside.
  expression_node* lo = expr_copy(other[p]);
  expression_node* hi = expr_copy(other[p]);
  expression_node* v = expr_copy(fixed[p]);
  substitute_symbol(lo, x, r.bounds.initial);
  substitute_symbol(hi, x, r.bounds.limit);
  substitute_symbol(v, x, r.value);
  simplify(lo);
  simplify(hi);
  simplify(v);
  const bool outside = !value_in_range(v, lo, hi);
  expr_dispose(lo);
  expr_dispose(hi);
  expr_dispose(v);
  return outside;
}

bool same_array(const dependence_arc* a) {
  // Subscript values are comparable only when both ends name the same base symbol; a base of 0 on
  // both sides must not count as a match.
  if (a->origin != dep_origin_main_intersect) return false;
  const int32_t s = dep_reference_base_symbol(a->source_ref);
  return s != 0 && s == dep_reference_base_symbol(a->sink_ref);
}

void clear_at(dependence_arc* a, int32_t k, std::uint32_t set) { a->directions &= ~dep_level_bits(k, set); }
// The arc is only marked, so it keeps its number and the numbered scan in exclusive_ifs_prune_arcs
// stays valid while arcs are being broken.
void break_arc(dependence_arc* a) { a->kind_state |= dep_state_broken; }

// Applies the rules in turn and stops at the first that changes the arc: both ends guarded, then
// the source guarded, then the sink. A direction is cleared when the level has another one left
// among less and equal; the arc is broken when the refuted direction was the only one of the two.
void prune_arc(dependence_arc* a, int32_t k, const std::vector<condition_record>& list) {
  const std::uint32_t dirs = dep_level_dirs(a->directions, k);
  const bool lt = (dirs & dep_dir_less) != 0;
  const bool eq = (dirs & dep_dir_equal) != 0;
  const condition_record* rs = find_condition(list, a->source_item);
  const condition_record* rk = find_condition(list, a->sink_item);
  if (rs != nullptr && rk != nullptr && rs->bounds.step_direction != step_unknown) {
    // Both records come from the same loop's list, so the source's step serves for both. Source
    // value 3 and sink value 7 going upward leave only "less"; 7 and 3 would need the sink to run
    // first, so the arc breaks. Going downward the 7 runs first, hence the swap of less and
    // greater.
    int32_t c = exclusive_ifs_compare(rs->value, rk->value);
    // Values compare in the order the iterations run.
    if (rs->bounds.step_direction == step_down) c = c == exclusive_ifs_less ? exclusive_ifs_greater : c == exclusive_ifs_greater ? exclusive_ifs_less : c;
    if (lt && eq) {
      if (c == exclusive_ifs_less) return clear_at(a, k, dep_dir_equal);
      if (c == exclusive_ifs_equal) return clear_at(a, k, dep_dir_less);
      if (c == exclusive_ifs_greater) return break_arc(a);
    } else if (lt && (c == exclusive_ifs_equal || c == exclusive_ifs_greater)) {
      return break_arc(a);
    } else if (eq && (c == exclusive_ifs_less || c == exclusive_ifs_greater)) {
      return break_arc(a);
    }
  }
  if (rs != nullptr) {
    // A source in the last iteration has no later iteration to reach, so "less" cannot occur. An
    // arc with only "equal" goes on to the sink's rules.
    if (rs->kind == exclusive_ifs_last) {
      if (lt && eq) return clear_at(a, k, dep_dir_less);
      if (lt) return break_arc(a);
    } else if (same_array(a) && outside_range(*rs, a->source_ref, a->sink_ref)) {
      return break_arc(a);
    }
  }
  if (rk != nullptr) {
    // The mirror case: no earlier iteration exists for a sink in the first one. The range rule is
    // not tried for this kind.
    if (rk->kind == exclusive_ifs_first) {
      if (lt && eq) return clear_at(a, k, dep_dir_less);
      if (lt) return break_arc(a);
      return;
    }
    if (same_array(a) && outside_range(*rk, a->sink_ref, a->source_ref)) return break_arc(a);
  }
}

// The guarded part of an IF: the items from it up to its false successor; false when the part
// cannot be taken as running only under the guard (a GOTO, or an entry from outside).
bool guarded_items(statement_record* s, std::set<int32_t>& items) {
  // The second flow successor is taken as the false branch. Without one there is no stop, and the
  // part extends to the end of the lexical chain.
  statement_record* stop = s->flow_succ_count >= 2 ? s->flow_succs[1] : nullptr;
  std::set<const statement_record*> part{s};
  // Entries are checked only after the whole part is known, because a predecessor may stand
  // lexically later within it, as at the head of an inner loop.
  std::vector<statement_record*> walked;
  bool ended = false;
  for (statement_record* t = s; t != nullptr && t != stop; t = t->lexical_succ) {
    if (t != s) {
      if (t->type_of_statement == stmt_kind_goto) return false;
      part.insert(t);
      walked.push_back(t);
    }
    // After a collapsed conditional-assignment IF no more items are collected, but the walk goes
    // on so that later statements still join the part and have their GOTOs and entries checked.
    if (ended) continue;
    const int32_t kind = t->type_of_statement;
    if (t != s && (kind >= stmt_kind_first_nonexecutable || kind == stmt_kind_null)) continue;
    const int32_t item = dep_item_of_statement(t);
    if (item > 0) items.insert(item);
    if (t != s && (kind == stmt_kind_logical_if || kind == stmt_kind_block_if) &&
        (t->stmt_flags & stmt_flag_conditional_assignment) != 0 && dep_graph().collapse_ifs)
      ended = true;
    // The chain ran out before the false successor was met, so that successor does not follow the
    // IF lexically and the part has no known end.
    if (t->lexical_succ == nullptr && stop != nullptr) return false;
  }
  // Every statement of the part is entered from the part (or the IF) only.
  for (const statement_record* t : walked)
    for (int32_t k = 0; k < t->flow_pred_count; ++k)
      if (part.count(t->flow_preds[k]) == 0) return false;
  return true;
}

void examine_if(statement_record* s) {
  const expression_node* cond = s->stmt_expression;
  if (cond == nullptr || cond->type_of_operation != op_eq) return;
  // Loops are tried from the innermost outwards, and the first whose index the test can be solved
  // for takes the IF. In a nest over j and i, the guard j == 1 fails for the inner i and is
  // recorded under j.
  for (auto it = st.loops.rbegin(); it != st.loops.rend(); ++it) {
    expression_node* value = nullptr;
    const int32_t kind = exclusive_ifs_solve_condition(cond, it->index, it->initial, it->limit, value,
                                                block_ptr_to_num(it->loop, true));
    if (kind == exclusive_ifs_unsolved) continue;
    condition_record r;
    r.if_item = dep_item_of_statement(s);
    // The solved value is still owned here, as no record has reached a list yet. Outer loops are
    // not tried, since the guarded part would be rejected for them too.
    if (!guarded_items(s, r.items)) {
      expr_dispose(value);
      return;
    }
    r.kind = kind;
    r.value = value;
    r.bounds = *it;
    std::vector<condition_record>& list = st.records[block_ptr_to_num(it->loop, true)];
    // After the move the list entry owns the value; the local record still holds the pointer but
    // has nothing that would free it.
    list.insert(list.begin(), std::move(r));
    return;
  }
}

// Recurses through the block tree in lexical order. A block whose first statement carries DO
// control is pushed as a loop for the time its statements are visited, so st.loops holds exactly
// the loops around the current statement.
void walk_block(block_record* b) {
  bool pushed = false;
  const statement_record* first = b->block_first;
  if (first != nullptr && first->stmt_expression != nullptr && first->stmt_expression->type_of_operation == op_do_index) {
    loop_bounds l;
    do_control_from_list(first->stmt_expression, l.index, l.initial, l.limit, l.step);
    l.loop = b;
    int32_t c = 0;
    if (l.step == nullptr) l.step_direction = step_up;
    else if (constant_of(l.step, c)) l.step_direction = c > 0 ? step_up : step_down;
    else l.step_direction = step_unknown;
    st.loops.push_back(l);
    pushed = true;
  }
  for (statement_record* s = first != nullptr ? first->lexical_succ : nullptr; s != nullptr;) {
    // A statement opens an inner block when it is that block's first statement and the block's
    // outer one is b. The whole block is then walked at once and the scan resumes after its last
    // statement.
    if (s->block != b && s->block != nullptr && s->block->block_first == s && s->block->block_outer == b) {
      block_record* inner = s->block;
      walk_block(inner);
      // Two nested blocks can end on the same statement; resuming after it would run past the end
      // of b.
      if (inner->block_last == b->block_last) break;
      s = inner->block_last != nullptr ? inner->block_last->lexical_succ : nullptr;
      continue;
    }
    const int32_t kind = s->type_of_statement;
    if (kind < stmt_kind_first_nonexecutable && s->stmt_expression != nullptr &&
        (kind == stmt_kind_logical_if || kind == stmt_kind_block_if || kind == stmt_kind_else_if))
      examine_if(s);
    if (s == b->block_last) break;
    s = s->lexical_succ;
  }
  if (pushed) st.loops.pop_back();
}

// Must run before the records are dropped or the state is overwritten, because the map's
// destruction does not dispose the expressions.
void free_values() {
  for (auto& [n, list] : st.records)
    for (condition_record& r : list) expr_dispose(r.value);
  st.records.clear();
}

}  // namespace

// Takes the sign of the simplified difference a - b: n + 1 against n leaves 1, so the answer is
// greater even though n is unknown. When no constant remains, the assertions are consulted if a
// switch allows it. The operands are copied and left untouched.
int32_t exclusive_ifs_compare(const expression_node* a, const expression_node* b) {
  if (a == nullptr || b == nullptr) return exclusive_ifs_unknown;
  expression_node* d = expr_make_op(expr_copy(a), op_subtract, expr_copy(b));
  simplify(d);
  int32_t v = 0;
  int32_t code = exclusive_ifs_unknown;
  if (constant_of(d, v)) {
    code = v == 0 ? exclusive_ifs_equal : v < 0 ? exclusive_ifs_less : exclusive_ifs_greater;
  } else if (switch_block.question_switch != 0 || switch_block.two_version_switch != 0) {
    int32_t c = exclusive_ifs_unknown;
    if (call_assertions(d, c)) code = c;
  }
  expr_dispose(d);
  return code;
}

int32_t exclusive_ifs_solve_condition(const expression_node* condition, int32_t index, const expression_node* initial,
                               const expression_node* limit, expression_node*& value, int32_t loop_block_number) {
  value = nullptr;
  if (condition == nullptr || index <= 0 || !op_has_left(condition->type_of_operation) ||
      !op_has_right(condition->type_of_operation))
    return exclusive_ifs_unsolved;
  // Moving everything to one side lets the index stand on either side of the test: i + 1 == 4
  // becomes i - 3 == 0 and is solved as 3. The count is taken after simplifying, when cancelled
  // references are gone.
  expression_node* t = expr_make_op(expr_copy(condition->left_node()), op_subtract, expr_copy(condition->right_node()));
  simplify(t);
  if (count_symbol_refs(t, index) != 1) {
    expr_dispose(t);
    return exclusive_ifs_unsolved;
  }
  expression_node* e = expr_make_int_constant(0);
  const bool solved = rotate(t, e, index);
  expr_dispose(t);
  if (!solved) {
    expr_dispose(e);
    return exclusive_ifs_unsolved;
  }
  simplify(e);
  // The value must keep one value through the loop, or the guard holds in several iterations.
  const block_record* loop = block_num_to_ptr(loop_block_number, true);
  if (defined_in_loop(e, loop)) {
    expr_dispose(e);
    return exclusive_ifs_unsolved;
  }
  const int32_t c1 = exclusive_ifs_compare(e, initial);
  // First is tested before last, so a loop whose initial and limit are equal gives first. The
  // caller receives a copy of the bound, which it must dispose like any other value.
  if (c1 == exclusive_ifs_equal) {
    expr_dispose(e);
    value = expr_copy(initial);
    return exclusive_ifs_first;
  }
  const int32_t c2 = exclusive_ifs_compare(e, limit);
  if (c2 == exclusive_ifs_equal) {
    expr_dispose(e);
    value = expr_copy(limit);
    return exclusive_ifs_last;
  }
  // Ownership passes to the caller. Fixed means only that equality with either bound was not
  // proved: the value may still equal one of them or lie outside the loop.
  value = e;
  return exclusive_ifs_fixed;
}

void exclusive_ifs_setup(block_record* region) {
  free_values();
  st.loops.clear();
  st.usable = false;
  // The fallback order is the given region, the region of the current arcs, then the unit's root
  // block. With none of them, usable stays false and pruning does nothing.
  block_record* b = region != nullptr ? region : dep_arcs().region;
  if (b == nullptr) b = current_unit_globals.root_block;
  if (b == nullptr) return;
  walk_block(b);
  st.usable = true;
}

void exclusive_ifs_prune_arcs() {
  if (st.usable) {
    for (const auto& [n, list] : st.records) {
      const block_record* loop = block_num_to_ptr(n, true);
      if (loop == nullptr || list.empty()) continue;
      const int32_t k = loop->block_depth;
      // The block depth serves as the arc's direction level, so loops deeper than the levels a
      // direction word holds are skipped.
      if (k < 1 || k > dep_max_levels) continue;
      for (int32_t number = 1; number <= dep_arcs().arc_count; ++number) {
        dependence_arc* a = dep_arc_of_number(number);
        // An arc broken through one loop's records needs no further work for the others. The kind
        // test below keeps control arcs out, as they do not describe accesses to data.
        if (a == nullptr || (a->kind_state & dep_state_broken) != 0) continue;
        const std::uint32_t kind = a->kind_state & dep_kind_mask;
        if ((kind & dep_kind_control) != 0 ||
            (kind & (dep_kind_flow | dep_kind_anti | dep_kind_output | dep_kind_input)) == 0)
          continue;
        // Both ends inside the loop, so level k is the loop's own.
        const dependence_item* src = dep_item(a->source_item);
        const dependence_item* snk = dep_item(a->sink_item);
        if (src == nullptr || snk == nullptr || src->item_statement == nullptr || snk->item_statement == nullptr ||
            !dep_block_within(src->item_block, loop) || !dep_block_within(snk->item_block, loop))
          continue;
        prune_arc(a, k, list);
      }
    }
  }
  // Runs even when set-up failed; a second pruning call without a new set-up therefore finds
  // nothing to do.
  free_values();
  st.usable = false;
}

void exclusive_ifs_module_init() {
  // Disposes the old values first, since assigning a fresh state would lose the only pointers to
  // them.
  free_values();
  st = exclusive_ifs_state{};
  st.initialised = true;
}

void exclusive_ifs_module_reset() {
  free_values();
  st = exclusive_ifs_state{};
}

}  // namespace lor
