#include "symbolic/algebra_query.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dependence/pair_nest_facts.hpp"
#include "foundation/heap.hpp"
#include "foundation/sparse_assoc.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/loop_control.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "symbolic/assertion_db.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_base.hpp"
#include "symbolic/algebra_scratch.hpp"
#include "symbolic/asksym.hpp"

namespace lor {
namespace {

struct algebra_query_state {
  bool initialised = false;
  range_table_record table;
  // The component walk's stack and visited list, and the lowest level of the current level pass.
  range_entry* stack_head = nullptr;
  range_entry* visited_head = nullptr;
  int32_t lowest_level = 0;
  // The loop indexes whose assertions the build under way passes over (with the filter).
  std::vector<int32_t> filter_indexes;
  // Nesting of the condition rewrites and of the monotonicity questions under way.
  int32_t condition_depth = 0;
  int32_t monotonicity_depth = 0;
  // The isolation memo: a relation's nodes and the symbol as a key, the isolated relation (nil:
  // the symbol could not be isolated) as the value; on while memo_depth > 0.
  int32_t memo_depth = 0;
  std::unordered_map<std::string, expression_node*> isolations;
  // What the open build passed over, worked out only when a query asks for a symbol the build
  // did not reach (see algquery_build_ranges).
  struct deferred_walk {
    int32_t symbol = 0;
    int32_t stopped_at = 0;  // the relation at which the symbol's walk stopped
  };
  struct deferred_build {
    block_record* block = nullptr;
    bool filter = false;
    bool make_default = false;
    std::vector<int32_t> done;   // the symbols worked out, sorted
    std::vector<int32_t> queue;  // symbols named by later entries, not yet worked out
    std::vector<deferred_walk> walks;
    bool pending() const { return !queue.empty() || !walks.empty(); }
  } deferred;
};
algebra_query_state st;

expression_node* q_make(int32_t op, expression_node* l, expression_node* r) {
  expression_node* x = expr_new_node(true);
  x->type_of_operation = op;
  if (l != nullptr) x->set_left_node(l);
  if (r != nullptr) x->set_right_node(r);
  x->type = l != nullptr ? l->type : (r != nullptr ? r->type : 0);
  x->shape = expr_shape_scalar;
  alg_hash_expr(x);
  return x;
}
expression_node* q_range(expression_node* lo, expression_node* hi) { return q_make(op_interval, lo, hi); }
bool q_is_range(const expression_node* e) { return e != nullptr && e->type_of_operation == op_interval; }
bool q_is_infinity(const expression_node* e, int32_t sign) {
  int32_t s = 0;
  return e != nullptr && e->type_of_operation == op_infinity && alg_get_infinity_sign(e, s) && s == sign;
}
// Logical values: the logical types, and relations and logical operators, which C types as int.
bool q_is_logical(const expression_node* e) {
  return e != nullptr &&
         ((type_is_logical(e->type)) || (e->type_of_operation >= op_lt && e->type_of_operation <= op_or));
}
bool q_is_ref(int32_t op) { return op_is_reference(op); }
bool q_is_relation(int32_t op) { return op_is_relational(op); }
// The first reference to the symbol in prefix order.
const expression_node* q_find_ref(const expression_node* e, int32_t symbol) {
  scratch_vector<const expression_node*> stack_scratch;
  std::vector<const expression_node*>& stack = *stack_scratch;
  if (e != nullptr) stack.push_back(e);
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    if (q_is_ref(n->type_of_operation) && n->right.value() == symbol) return n;
    if (op_has_right(n->type_of_operation) && n->right.node() != nullptr) stack.push_back(n->right.node());
    if (op_has_left(n->type_of_operation) && n->left.node() != nullptr) stack.push_back(n->left.node());
  }
  return nullptr;
}
expression_node* q_symref_like(const expression_node* model) {
  expression_node* r = expr_copy(model);
  r->type_of_operation = op_ref_use;
  alg_hash_expr(r);
  return r;
}
void q_normalise(expression_node*& e, int32_t feature) {
  if (e != nullptr) alg_normalize_expr(alg_cell(e), feature);
}
sign_class_code q_end_class(const expression_node* e, bool normalised) { return alg_sign_class(e, normalised); }

// ---- the linear comparison's sides ----
struct q_side {
  linear_atom t1, t2;
  bool single = false;
  bool difference = false;
};
bool q_read_side(q_side& side, const expression_node* e) {
  if (algquery_read_atom(side.t1, e)) {
    side.single = true;
    return true;
  }
  if (e->type_of_operation == op_infinity) {
    atom_clear(side.t1);
    side.t1.is_infinity = true;
    alg_get_infinity_sign(e, side.t1.infinity_sign);
    side.single = true;
    return true;
  }
  if ((e->type_of_operation == op_add || e->type_of_operation == op_subtract) &&
      algquery_read_atom(side.t1, e->left.node()) && algquery_read_atom(side.t2, e->right.node())) {
    side.difference = e->type_of_operation == op_subtract;
    return true;
  }
  return false;
}
bool q_int(const linear_atom& a) { return !a.is_symbol && !a.is_infinity; }
bool q_fits(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }
// A difference whose second term is an integer or an infinity becomes a sum; false on overflow.
bool q_to_sum(q_side& s) {
  if (!s.difference) return true;
  if (s.t2.is_infinity) {
    s.t2.infinity_sign = -s.t2.infinity_sign;
    s.difference = false;
  } else if (!s.t2.is_symbol) {
    if (s.t2.value == INT32_MIN) return false;
    s.t2.value = -s.t2.value;
    s.difference = false;
  }
  return true;
}
// A sum that collapses to one infinity (of nonzero sign) or the atom it names.
void q_collapse_infinity(q_side& s, bool first_infinite) {
  if (first_infinite) {
    if (q_int(s.t2) || (s.t2.is_infinity && s.t2.infinity_sign == s.t1.infinity_sign)) {
      if (s.t1.infinity_sign != 0) s.single = true;
    }
  } else if (!s.t1.is_symbol) {
    atom_copy(s.t1, s.t2);
    if (s.t1.infinity_sign != 0) s.single = true;
  }
}
sign_class_code q_decide_atoms(const linear_atom& a, const linear_atom& b, block_record* context) {
  const bool on = switch_block.assertions_on != 0;
  sign_class_code c = sign_undecided;
  if (a.is_symbol && b.is_symbol) {
    algquery_relation_to_class(c, on ? asksym_whatrel_pair(a.symbol, b.symbol, context) : 0, false);
  } else if (a.is_symbol && q_int(b)) {
    algquery_relation_to_class(c, on ? asksym_whatrel_const(a.symbol, b.value, context) : 0, false);
  } else if (q_int(a) && b.is_symbol) {
    algquery_relation_to_class(c, on ? asksym_whatrel_const(b.symbol, a.value, context) : 0, true);
  } else if (a.is_symbol || b.is_symbol) {
    c = sign_undecided;
  } else if (q_int(a) && q_int(b)) {
    c = alg_constant_difference_class(a.value, b.value);
  } else if (a.is_infinity) {
    const int32_t other = b.is_infinity ? b.infinity_sign : 0;
    const int32_t diff = b.is_infinity ? a.infinity_sign - other : a.infinity_sign;
    c = diff > 0 ? sign_positive : (diff == 0 ? sign_undecided : sign_negative);
  } else {
    c = b.infinity_sign < 0 ? sign_positive : (b.infinity_sign == 0 ? sign_undecided : sign_negative);
  }
  return c;
}

// ---- expression bounds ----
void q_bound_core(bool& changed, alg_cell cell, const expression_node* variable, const expression_node* range,
                  bool lower_end, bool upper_end) {
  expression_node* e = cell.get();
  if (e == nullptr) return;
  if (!lower_end && !upper_end) {
    if (!q_is_range(e)) {
      e = q_range(e, alg_copy_rehashed(e));
      cell.set(e);
    }
    q_bound_core(changed, alg_left_cell(e), variable, range, true, false);
    q_bound_core(changed, alg_right_cell(e), variable, range, false, true);
    alg_hash_expr(e);
    return;
  }
  const expression_node* lo = range->left.node();
  const expression_node* hi = range->right.node();
  const monotonicity_class_code m = alg_monotonicity(e, variable, 1);
  const expression_node* with = nullptr;
  bool whole = false;
  switch (m) {
    case mono_nondecreasing:
    case mono_increasing:
    case mono_invariant:
      if (m == mono_invariant && !alg_contains_var(cell, variable)) return;
      with = lower_end ? (q_is_infinity(lo, -1) ? nullptr : lo) : (q_is_infinity(hi, 1) ? nullptr : hi);
      break;
    case mono_nonincreasing:
    case mono_decreasing:
      // The decreasing rows test for infinities that do not occur at those ends, so infinite
      // ends are substituted there.
      with = lower_end ? (q_is_infinity(hi, -1) ? nullptr : hi) : (q_is_infinity(lo, 1) ? nullptr : lo);
      break;
    default:
      with = range;
      whole = true;
      break;
  }
  if (with == nullptr) return;
  if (alg_substitute_var(cell, variable, with)) {
    changed = true;
    expression_node* x = cell.get();
    alg_rehash_tree(x);
    if (whole) {
      alg_flatten_ranges(x);
      cell.set(x);
    }
  }
}

bool q_min_family(int32_t c) {
  for (int32_t k : {15, 18, 20, 30, 31, 169, 310, 311, 360, 361, 429, 430, 474, 475, 476})
    if (c == k) return true;
  return false;
}
bool q_max_family(int32_t c) {
  for (int32_t k : {14, 17, 19, 28, 29, 168, 308, 309, 358, 359, 427, 428, 464, 465, 466})
    if (c == k) return true;
  return false;
}
// The range an intrinsic call is replaced by, or nil.
expression_node* q_intrinsic_range(const expression_node* call) {
  int32_t code = call->left.value();
  const int32_t generic = intrinsic_generic_code(code);
  if (generic != 0) code = generic;
  scratch_vector<const expression_node*> args_scratch;
  std::vector<const expression_node*>& args = *args_scratch;
  for (const expression_node* l = call->right.node(); l != nullptr && l->type_of_operation == op_list;
       l = l->right.node())
    args.push_back(l->left.node());
  const int32_t type = call->type;
  if (q_min_family(code) || q_max_family(code)) {
    const bool is_min = q_min_family(code);
    bool found = false;
    int32_t best = 0, v = 0;
    for (const expression_node* a : args)
      if (alg_get_integer_constant(a, v) && (!found || (is_min ? v < best : v > best))) best = v, found = true;
    if (!found) return nullptr;
    return is_min ? q_range(alg_make_infinity(-1), alg_make_node(best, type))
                  : q_range(alg_make_node(best, type), alg_make_infinity(1));
  }
  if ((code == 6 || code == 266) && args.size() == 1) {
    const expression_node* x = args[0];
    if (!q_is_range(x)) {
      switch (alg_sign_class(x, true)) {
        case sign_positive:
        case sign_nonnegative:
          return alg_copy_rehashed(x);
        case sign_zero:
          return alg_make_node(0, type);
        case sign_negative:
        case sign_nonpositive:
          return alg_negate(alg_copy_rehashed(x), alg_context_default);
        default:
          return q_range(alg_make_node(0, type), alg_make_infinity(1));
      }
    }
    const expression_node* lo = x->left.node();
    const expression_node* hi = x->right.node();
    // The absolute value of the most negative integer wraps to itself: an integer range without
    // a lower bound gives no bound of its absolute value.
    int32_t lo_sign = 0;
    if (alg_get_infinity_sign(lo, lo_sign) && lo_sign < 0 && type_is_integer(type)) return nullptr;
    const sign_class_code cl = alg_sign_class(lo, true);
    if (cl == sign_positive || cl == sign_zero || cl == sign_nonnegative)
      return q_range(alg_copy_rehashed(lo), alg_copy_rehashed(hi));
    const sign_class_code ch = alg_sign_class(hi, false);
    if (ch == sign_zero || ch == sign_negative || ch == sign_nonpositive)
      return q_range(alg_negate(alg_copy_rehashed(hi), alg_context_default),
                     alg_negate(alg_copy_rehashed(lo), alg_context_default));
    return q_range(alg_make_node(0, type), alg_make_infinity(1));
  }
  if (code == 481 && args.size() == 2 && alg_sign_class(args[1], true) == sign_positive) {
    expression_node* d1 = q_make(op_add, alg_copy_rehashed(args[1]), alg_make_node(-1, type));
    expression_node* d2 = alg_copy_rehashed(d1);
    return q_range(alg_negate(d1, alg_context_default), d2);
  }
  return nullptr;
}

// ---- extreme values ----
bool q_extreme(expression_node*& e, block_record* context, int32_t symbol, const expression_node* first,
               const expression_node* second, int32_t feature, bool filter, bool maximum) {
  if (e == nullptr) return true;
  const monotonicity_class_code m = algquery_monotonicity_in_symbol(e, context, symbol, feature, filter);
  const expression_node* value = nullptr;
  switch (m) {
    case mono_nondecreasing:
    case mono_increasing:
      value = maximum ? second : first;
      break;
    case mono_nonincreasing:
    case mono_decreasing:
      // Over integers reaching down without bound, the least value of a decreasing form (-x) is
      // not its value at the upper end: the most negative integer negates to itself under
      // wrapping arithmetic, so the form has no lower bound.
      if (!maximum && first != nullptr && first->type_of_operation == op_infinity && first->left.value() < 0 &&
          type_is_integer(e->type)) {
        expr_dispose(e);
        e = alg_make_infinity(-1);
        return true;
      }
      value = maximum ? first : second;
      break;
    case mono_invariant:
      value = first;
      break;
    default:
      return false;
  }
  const expression_node* ref = q_find_ref(e, symbol);
  if (ref == nullptr) return m == mono_invariant;
  expression_node* var = q_symref_like(ref);
  const bool replaced = alg_substitute_var(alg_cell(e), var, value);
  expr_dispose(var);
  if (replaced) alg_rehash_tree(e);
  return replaced || m == mono_invariant;
}

bool q_rewrite(expression_node*& cond, block_record* context, int32_t symbol, const expression_node* first,
               const expression_node* second, int32_t feature, bool filter, bool negated);

bool q_rewrite_relation(expression_node*& cond, block_record* context, int32_t symbol,
                        const expression_node* first, const expression_node* second, int32_t feature, bool filter,
                        bool maximum) {
  if (cond->right.node() == nullptr || cond->right.node()->type_of_operation != op_constant) {
    q_normalise(cond, feature);
    if (!q_is_relation(cond->type_of_operation)) return false;
  }
  expression_node* left = cond->left.node();
  const bool ok = q_extreme(left, context, symbol, first, second, feature, filter, maximum);
  cond->set_left_node(left);
  alg_hash_expr(cond);
  return ok;
}

// Conditions nested deeper than this are not rewritten (the rewrite fails, the condition stays).
constexpr int32_t q_max_condition_depth = 200;

bool q_rewrite_at(expression_node*& cond, block_record* context, int32_t symbol, const expression_node* first,
                  const expression_node* second, int32_t feature, bool filter, bool negated);

bool q_rewrite(expression_node*& cond, block_record* context, int32_t symbol, const expression_node* first,
               const expression_node* second, int32_t feature, bool filter, bool negated) {
  if (st.condition_depth >= q_max_condition_depth) return false;
  ++st.condition_depth;
  const bool ok = q_rewrite_at(cond, context, symbol, first, second, feature, filter, negated);
  --st.condition_depth;
  return ok;
}

bool q_rewrite_at(expression_node*& cond, block_record* context, int32_t symbol, const expression_node* first,
                  const expression_node* second, int32_t feature, bool filter, bool negated) {
  if (cond == nullptr) return true;
  if (!q_is_logical(cond)) return false;
  const int32_t op = cond->type_of_operation;
  if (op == op_lt || op == op_le)
    return q_rewrite_relation(cond, context, symbol, first, second, feature, filter, negated);
  if (op >= op_eq && op <= op_ge)
    return q_rewrite_relation(cond, context, symbol, first, second, feature, filter, !negated);
  if (op == op_not) {
    expression_node* x = cond->right.node();
    const bool ok = q_rewrite(x, context, symbol, first, second, feature, filter, !negated);
    cond->set_right_node(x);
    alg_hash_expr(cond);
    return ok;
  }
  if (op == op_and || op == op_or) {
    expression_node* l = alg_copy_rehashed(cond->left.node());
    expression_node* r = nullptr;
    bool ok = q_rewrite(l, context, symbol, first, second, feature, filter, negated);
    if (ok) {
      r = alg_copy_rehashed(cond->right.node());
      ok = q_rewrite(r, context, symbol, first, second, feature, filter, negated);
    }
    if (!ok) {
      expr_dispose(l);
      expr_dispose(r);
      return false;
    }
    expression_node* old_l = cond->left.node();
    expression_node* old_r = cond->right.node();
    expr_dispose(old_l);
    expr_dispose(old_r);
    cond->set_left_node(l);
    cond->set_right_node(r);
    alg_hash_expr(cond);
    return true;
  }
  return false;
}

}  // namespace

void algebra_query_module_init() {
  st.initialised = true;
  st.stack_head = nullptr;
  st.visited_head = nullptr;
  algquery_create_range_table(st.table);
}
bool algebra_query_initialised() { return st.initialised; }
// The entries and expressions of a table left over belong to the heap and the expression pool, and
// its map to the sparse maps, which a clean start resets.
void algebra_query_seam_reset() { st = algebra_query_state{}; }

// ---- relations ----

bool alg_swap_relation(expression_node*& relation) {
  const int32_t op = relation->type_of_operation;
  int32_t reversed = 0;
  switch (op) {
    case op_lt: reversed = 22; break;
    case op_gt: reversed = 18; break;
    case op_le: reversed = 23; break;
    case op_ge: reversed = 19; break;
    case op_eq: reversed = 20; break;
    default: break;
  }
  if (reversed == 0) {
    alg_hash_expr(relation);
    return false;
  }
  const expr_word l = relation->left;
  relation->left = relation->right;
  relation->right = l;
  relation->type_of_operation = reversed;
  alg_hash_expr(relation);
  return true;
}

bool algquery_isolate_symbol(expression_node*& relation, int32_t symbol, int32_t mask) {
  if (relation == nullptr || !q_is_relation(relation->type_of_operation)) return false;
  const expression_node* l = relation->left.node();
  const expression_node* r = relation->right.node();
  const bool in_l = expr_references_symbol(symbol, l);
  const bool in_r = expr_references_symbol(symbol, r);
  auto is_s = [symbol](const expression_node* e) {
    return e != nullptr && q_is_ref(e->type_of_operation) && e->right.value() == symbol;
  };
  if (in_l && !in_r && is_s(l)) return true;
  if (in_r && !in_l && is_s(r) && alg_swap_relation(relation)) return true;
  if (!in_l && !in_r) return false;
  const expression_node* model = q_find_ref(relation, symbol);
  expression_node* c = q_make(relation->type_of_operation, q_symref_like(model),
                              q_make(op_add, alg_copy_rehashed(r), alg_negate(alg_copy_rehashed(l), mask)));
  c->type = relation->type;
  alg_hash_expr(c);
  expression_node* rhs = c->right.node();
  q_normalise(rhs, mask);
  c->set_right_node(rhs);
  expression_node* sref = q_symref_like(model);
  const monotonicity_class_code m = alg_monotonicity(rhs, sref, 1);
  if (m == mono_nondecreasing || m == mono_increasing) {
    if (!alg_swap_relation(c)) {
      expr_dispose(sref);
      expr_dispose(c);
      return false;
    }
    expression_node* d = c->left.node();
    expression_node* old_ref = c->right.node();
    expr_dispose(old_ref);
    c->set_left_node(sref);
    c->set_right_node(q_make(op_add, alg_negate(d, mask), q_symref_like(model)));
  } else if (m == mono_nonincreasing || m == mono_decreasing) {
    expr_dispose(sref);
    c->set_right_node(q_make(op_add, rhs, q_symref_like(model)));
  } else {
    expr_dispose(sref);
    expr_dispose(c);
    return false;
  }
  rhs = c->right.node();
  q_normalise(rhs, mask);
  c->set_right_node(rhs);
  alg_hash_expr(c);
  if (expr_references_symbol(symbol, rhs)) {
    expr_dispose(c);
    return false;
  }
  expr_dispose(relation);
  relation = c;
  return true;
}

namespace {

// The memo's key: the symbol, the mask and every word of every node in prefix order, operand
// fields as set or not (their nodes follow). False for a tree whose payloads point at records
// that a derivation may free and make again (literal and string records), which no key can name.
bool q_isolation_key(const expression_node* relation, int32_t symbol, int32_t mask, std::string& key) {
  key.clear();
  auto put = [&key](std::uint64_t w) { key.append(reinterpret_cast<const char*>(&w), sizeof w); };
  put(static_cast<std::uint32_t>(symbol));
  put(static_cast<std::uint32_t>(mask));
  scratch_vector<const expression_node*> scratch;
  std::vector<const expression_node*>& stack = *scratch;
  stack.push_back(relation);
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    if (n == nullptr) {
      put(0);
      continue;
    }
    const int32_t op = n->type_of_operation;
    if (op == op_typed_literal || op == op_string_constant || op == op_constant_leaf) return false;
    // The node's words in one append.
    const std::uint64_t words[] = {
        1,
        n->scratch0.raw(),
        n->scratch1.raw(),
        n->scratch2.raw(),
        static_cast<std::uint32_t>(op) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(n->type)) << 32,
        static_cast<std::uint32_t>(n->shape) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(n->reserved)) << 32};
    key.append(reinterpret_cast<const char*>(words), sizeof words);
    // The fields expr_copy follows as operands.
    const bool left_operand = op_has_left(op);
    const bool right_operand = left_operand || op_has_right(op);
    if (right_operand)
      stack.push_back(n->right.is_set() ? n->right.node() : nullptr);
    else
      put(n->right.raw());
    if (left_operand)
      stack.push_back(n->left.is_set() ? n->left.node() : nullptr);
    else
      put(n->left.raw());
  }
  return true;
}

// The value with the symbol isolated (algquery_isolate_symbol), through the memo when it is on;
// nullptr where the symbol cannot be isolated. The answer is only read: it is the value itself
// where that is solved for the symbol already, the memo's own copy on a remembered answer, or a new
// relation that `owned` then holds (the caller disposes of it). Its signatures may be stale; a
// rehashed copy of any part is the part of the rehashed isolated relation. The key is the value
// itself, which determines its copy, so a remembered answer costs no copy of the value.
const expression_node* q_isolate_remembered(const expression_node* value, int32_t symbol, int32_t mask,
                                            expression_node*& owned) {
  owned = nullptr;
  auto isolate = [&]() -> expression_node* {
    expression_node* relation = alg_copy_rehashed(value);
    if (algquery_isolate_symbol(relation, symbol, mask)) return relation;
    expr_dispose(relation);
    return nullptr;
  };
  // A relation whose left side is the symbol alone, and whose right side does not name it, is
  // isolated already, and no key is worth building for it.
  if (q_is_relation(value->type_of_operation)) {
    const expression_node* l = value->left.node();
    if (l != nullptr && q_is_ref(l->type_of_operation) && l->right.value() == symbol &&
        !expr_references_symbol(symbol, value->right.node()))
      return value;
  }
  // The key is built in one reused string; a miss stores a copy, taken before the isolation
  // (which can enter this memo again).
  static std::string key_scratch;
  std::string& key = key_scratch;
  if (st.memo_depth == 0 || !q_isolation_key(value, symbol, mask, key)) return owned = isolate();
  const auto found = st.isolations.find(key);
  if (found != st.isolations.end()) return found->second;
  std::string stored = key;
  owned = isolate();
  st.isolations.emplace(std::move(stored), owned != nullptr ? expr_copy(owned) : nullptr);
  return owned;
}

}  // namespace

void algquery_isolation_memo_begin() { ++st.memo_depth; }

void algquery_isolation_memo_end() {
  if (st.memo_depth == 0 || --st.memo_depth > 0) return;
  for (auto& [key, result] : st.isolations) expr_dispose(result);
  st.isolations.clear();
}

// ---- sign-class decisions ----

sign_class_code alg_constant_difference_class(int32_t a, int32_t b) {
  return a > b ? sign_positive : (a == b ? sign_zero : sign_negative);
}

sign_class_code algquery_const_minus_expr_class(int32_t c, const expression_node* e) {
  int32_t v = 0;
  if (e == nullptr) return alg_constant_difference_class(c, 0);
  if (e->type_of_operation == op_constant && alg_get_constant(e, v)) return alg_constant_difference_class(c, v);
  if (!q_is_range(e)) return sign_undecided;
  sign_class_code r = sign_undecided;
  const expression_node* lo = e->left.node();
  const expression_node* hi = e->right.node();
  if (lo != nullptr && lo->type_of_operation == op_constant && alg_get_constant(lo, v)) {
    if (c < v) r = sign_negative;
    if (c == v) r = sign_nonpositive;
  } else {
    const sign_class_code k = q_end_class(lo, false);
    if (k == sign_positive && c <= 0) r = sign_negative;
    if ((k == sign_zero || k == sign_nonnegative) && c < 0) r = sign_negative;
    if ((k == sign_zero || k == sign_nonnegative) && c == 0) r = sign_nonpositive;
  }
  if (hi != nullptr && hi->type_of_operation == op_constant && alg_get_constant(hi, v))
    return c == v ? sign_nonnegative : (c > v ? sign_positive : r);
  const sign_class_code k = q_end_class(hi, false);
  if (k == sign_negative) return c >= 0 ? sign_positive : r;
  if (k == sign_zero || k == sign_nonpositive) return c > 0 ? sign_positive : (c == 0 ? sign_nonnegative : r);
  return r;
}

sign_class_code algquery_expr_minus_const_class(const expression_node* e, int32_t c) {
  int32_t v = 0;
  if (e == nullptr) return alg_constant_difference_class(0, c);
  if (e->type_of_operation == op_constant && alg_get_constant(e, v)) return alg_constant_difference_class(v, c);
  if (!q_is_range(e)) return sign_undecided;
  sign_class_code r = sign_undecided;
  const expression_node* lo = e->left.node();
  const expression_node* hi = e->right.node();
  if (lo != nullptr && lo->type_of_operation == op_constant && alg_get_constant(lo, v)) {
    if (v > c) r = sign_positive;
    if (v == c) r = sign_nonnegative;
  } else {
    const sign_class_code k = q_end_class(lo, false);
    if (k == sign_positive && c <= 0) r = sign_positive;
    if ((k == sign_zero || k == sign_nonnegative) && c < 0) r = sign_positive;
    if ((k == sign_zero || k == sign_nonnegative) && c == 0) r = sign_nonnegative;
  }
  if (hi != nullptr && hi->type_of_operation == op_constant && alg_get_constant(hi, v))
    return v == c ? sign_nonpositive : (v < c ? sign_negative : r);
  const sign_class_code k = q_end_class(hi, false);
  if (k == sign_negative) return c >= 0 ? sign_negative : r;
  if (k == sign_zero || k == sign_nonpositive) return c > 0 ? sign_negative : (c == 0 ? sign_nonpositive : r);
  return r;
}

bool algquery_quick_compare(sign_class_code& out, const expression_node* a, const expression_node* b,
                            block_record* /*context*/, int32_t /*feature*/, bool /*filter*/) {
  int32_t x = 0, y = 0;
  auto constant = [](const expression_node* e, int32_t& v) {
    return e != nullptr && e->type_of_operation == op_constant && alg_get_constant(e, v);
  };
  if (a == nullptr)
    out = algquery_const_minus_expr_class(0, b);
  else if (b == nullptr)
    out = algquery_expr_minus_const_class(a, 0);
  else if (constant(a, x))
    out = algquery_const_minus_expr_class(x, b);
  else if (constant(b, y))
    out = algquery_expr_minus_const_class(a, y);
  else if (q_is_range(a) && q_is_range(b)) {
    out = sign_undecided;
    if (constant(a->left.node(), x) && constant(b->right.node(), y)) {
      if (y < x) out = sign_positive;
      if (y == x) out = sign_nonnegative;
    }
    if (constant(a->right.node(), x) && constant(b->left.node(), y)) {
      if (x < y) out = sign_negative;
      if (x == y) out = sign_nonpositive;
    }
  } else {
    out = sign_undecided;
  }
  return out != sign_undecided;
}

bool algquery_read_atom(linear_atom& atom, const expression_node* e) {
  atom_clear(atom);
  if (e == nullptr) return true;
  if (q_is_ref(e->type_of_operation)) {
    atom.is_symbol = true;
    atom.symbol = e->right.value();
    return true;
  }
  if (e->type_of_operation == op_constant && type_is_integer(e->type)) {
    atom.value = e->left.value();
    return true;
  }
  return false;
}
void atom_clear(linear_atom& atom) { atom = linear_atom{}; }
void atom_copy(linear_atom& to, const linear_atom& from) { to = from; }
void atom_swap(linear_atom& a, linear_atom& b) {
  const linear_atom t = a;
  a = b;
  b = t;
}
void atom_cancel(linear_atom& x, linear_atom& y) {
  if (x.is_infinity || y.is_infinity) return;
  if (x.is_symbol && y.is_symbol && x.symbol == y.symbol) {
    atom_clear(x);
    atom_clear(y);
  } else if (q_int(x) && q_int(y)) {
    const int64_t v = static_cast<int64_t>(x.value) - y.value;
    if (!q_fits(v)) return;  // left as they are: the comparison stays undecided at worst
    x.value = static_cast<int32_t>(v);
    y.value = 0;
  }
}

sign_class_code algquery_linear_compare(const expression_node* a, const expression_node* b, block_record* context,
                                        int32_t /*feature*/, bool /*filter*/) {
  if (context == nullptr) return sign_undecided;
  q_side A, B;
  if (a == nullptr) {
    A.single = true;
  } else if (!q_read_side(A, a)) {
    return sign_undecided;
  }
  if (b == nullptr) {
    B.single = true;
  } else if (!q_read_side(B, b)) {
    return sign_undecided;
  }
  if (!(A.single && B.single)) {
    if (A.single) A.single = false, atom_clear(A.t2);
    if (B.single) B.single = false, atom_clear(B.t2);
    if (A.difference)
      atom_cancel(A.t1, A.t2);
    else
      atom_cancel(B.t1, A.t2);
    if (B.difference)
      atom_cancel(B.t1, B.t2);
    else
      atom_cancel(A.t1, B.t2);
    if (A.difference == B.difference) atom_cancel(A.t2, B.t2);
    atom_cancel(A.t1, B.t1);
    if (A.t2.is_symbol) {
      if (A.difference) {
        atom_swap(A.t2, B.t2);
        A.difference = !B.difference;
        B.difference = false;
      } else {
        atom_swap(A.t1, A.t2);
      }
    }
    if (B.t2.is_symbol) {
      if (B.difference) {
        atom_swap(B.t2, A.t2);
        B.difference = !A.difference;
        A.difference = false;
      } else {
        atom_swap(B.t1, B.t2);
      }
    }
    if (!q_to_sum(A) || !q_to_sum(B)) return sign_undecided;
    if (!A.difference && !B.difference) {
      if (A.t1.is_infinity) {
        q_collapse_infinity(A, true);
      } else if (A.t2.is_infinity) {
        q_collapse_infinity(A, false);
      } else if (B.t1.is_infinity) {
        q_collapse_infinity(B, true);
      } else if (B.t2.is_infinity) {
        q_collapse_infinity(B, false);
      } else if (q_int(A.t2) && q_int(B.t2)) {
        if (A.t1.is_symbol) {
          if (!B.t1.is_symbol) {
            const int64_t v = static_cast<int64_t>(B.t1.value) - A.t2.value;
            if (!q_fits(v)) return sign_undecided;
            B.t1.value = static_cast<int32_t>(v), A.t2.value = 0;
          }
        } else {
          const int64_t v = static_cast<int64_t>(A.t1.value) + A.t2.value;
          if (!q_fits(v)) return sign_undecided;
          A.t1.value = static_cast<int32_t>(v), A.t2.value = 0;
        }
        if (B.t1.is_symbol) {
          if (!A.t1.is_symbol) {
            const int64_t v = static_cast<int64_t>(A.t1.value) - B.t2.value;
            if (!q_fits(v)) return sign_undecided;
            A.t1.value = static_cast<int32_t>(v), B.t2.value = 0;
          }
        } else {
          const int64_t v = static_cast<int64_t>(B.t1.value) + B.t2.value;
          if (!q_fits(v)) return sign_undecided;
          B.t1.value = static_cast<int32_t>(v), B.t2.value = 0;
        }
        if (A.t2.value == 0 && B.t2.value == 0) A.single = true, B.single = true;
      }
    }
  }
  if (!(A.single && B.single)) return sign_undecided;
  return q_decide_atoms(A.t1, B.t1, context);
}

void algquery_relation_to_class(sign_class_code& out, int32_t relation, bool reversed) {
  switch (relation) {
    case op_lt: out = reversed ? sign_positive : sign_negative; break;
    case op_le: out = reversed ? sign_nonnegative : sign_nonpositive; break;
    case op_eq: out = sign_zero; break;
    case op_ne: out = sign_nonzero; break;
    case op_gt: out = reversed ? sign_negative : sign_positive; break;
    case op_ge: out = reversed ? sign_nonpositive : sign_nonnegative; break;
    default: out = sign_undecided; break;
  }
}

bool algquery_decide_by_class(sign_class_code c, int32_t relation, bool& truth) {
  if (c <= 0 || c >= 7 || !q_is_relation(relation)) return false;
  bool decided = false;
  switch (relation) {
    case op_lt: decided = c <= 4; truth = c == 4; break;
    case op_le: decided = c == 1 || c == 2 || c == 4 || c == 6; truth = c != 1; break;
    case op_eq: decided = c <= 2 || c == 4 || c == 5; truth = c == 2; break;
    case op_ne: decided = c <= 2 || c == 4 || c == 5; truth = c != 2; break;
    case op_gt: decided = c == 1 || c == 2 || c == 4 || c == 6; truth = c == 1; break;
    default: decided = c <= 4; truth = c != 4; break;
  }
  return decided;
}

// ---- expression bounds ----

void algquery_expr_bounds(bool& changed, expression_node*& e, block_record* /*context*/,
                          const expression_node* variable, const expression_node* range, int32_t /*feature*/,
                          bool /*filter*/, bool lower_end, bool upper_end) {
  changed = false;
  // Logical expressions are bounded operand by operand; the walk over them keeps its own stack.
  scratch_vector<alg_cell> stack_scratch;
  std::vector<alg_cell>& stack = *stack_scratch;
  stack.push_back(alg_cell(e));
  while (!stack.empty()) {
    const alg_cell c = stack.back();
    stack.pop_back();
    expression_node* n = c.get();
    if (n == nullptr) continue;
    if (q_is_logical(n)) {
      if (op_has_right(n->type_of_operation)) stack.push_back(alg_right_cell(n));
      if (op_has_left(n->type_of_operation)) stack.push_back(alg_left_cell(n));
      continue;
    }
    q_bound_core(changed, c, variable, range, lower_end, upper_end);
  }
  if (changed && e != nullptr) alg_rehash_tree(e);
}

void alg_flatten_ranges(expression_node*& e) {
  if (e == nullptr) return;
  alg_post_order_cells(alg_cell(e), false, [](alg_cell cell, expression_node* n) {
    const int32_t op = n->type_of_operation;
    if (op == op_add && (q_is_range(n->left.node()) || q_is_range(n->right.node()))) {
      expression_node* x = n->left.node();
      expression_node* y = n->right.node();
      n->left.clear();
      n->right.clear();
      expr_free_node(n);
      expression_node* lo = nullptr;
      expression_node* hi = nullptr;
      if (q_is_range(x) && q_is_range(y)) {
        lo = q_make(op_add, x->left.node(), y->left.node());
        hi = q_make(op_add, x->right.node(), y->right.node());
        x->left.clear(), x->right.clear(), y->left.clear(), y->right.clear();
        expr_free_node(x);
        expr_free_node(y);
      } else {
        expression_node* r = q_is_range(x) ? x : y;
        expression_node* o = q_is_range(x) ? y : x;
        lo = q_make(op_add, r->left.node(), alg_copy_rehashed(o));
        hi = q_make(op_add, r->right.node(), o);
        r->left.clear(), r->right.clear();
        expr_free_node(r);
      }
      cell.set(q_range(lo, hi));
      return;
    }
    if (op == op_interval) {
      expression_node* lo = n->left.node();
      if (q_is_range(lo)) {
        expression_node* inner_hi = lo->right.node();
        expr_dispose(inner_hi);
        n->set_left_node(lo->left.node());
        lo->left.clear(), lo->right.clear();
        expr_free_node(lo);
      }
      expression_node* hi = n->right.node();
      if (q_is_range(hi)) {
        expression_node* inner_lo = hi->left.node();
        expr_dispose(inner_lo);
        n->set_right_node(hi->right.node());
        hi->left.clear(), hi->right.clear();
        expr_free_node(hi);
      }
    }
    alg_hash_expr(n);
  });
}

block_record* alg_find_ci_loop(const expression_node* e) {
  scratch_vector<const expression_node*> stack_scratch;
  std::vector<const expression_node*>& stack = *stack_scratch;
  if (e != nullptr) stack.push_back(e);
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    if (n->type_of_operation == op_loop_index) return n->left.block();
    if (op_has_right(n->type_of_operation) && n->right.node() != nullptr) stack.push_back(n->right.node());
    if (op_has_left(n->type_of_operation) && n->left.node() != nullptr) stack.push_back(n->left.node());
  }
  return nullptr;
}

bool algquery_ci_bounds(expression_node*& e, bool& normalised, block_record* context, int32_t feature, bool filter) {
  block_record* loop = alg_find_ci_loop(e);
  if (loop == nullptr) return false;
  expression_node* ci = alg_make_ci_node(loop);
  expression_node* range = q_range(alg_make_node(0, ci->type), alg_make_infinity(1));
  bool changed = false;
  algquery_expr_bounds(changed, e, context, ci, range, feature, filter, false, false);
  expr_dispose(ci);
  expr_dispose(range);
  if (changed) normalised = false;
  return changed;
}

bool algquery_intrinsic_ranges(expression_node*& e, bool& normalised, block_record* /*context*/,
                               int32_t /*feature*/, bool /*filter*/) {
  if (e == nullptr) return false;
  bool any = false;
  alg_post_order_cells(alg_cell(e), true, [&any](alg_cell cell, expression_node* n) {
    if (n->type_of_operation == op_intrinsic_call) {
      expression_node* r = q_intrinsic_range(n);
      if (r != nullptr) {
        expr_dispose(n);
        cell.set(r);
        any = true;
        return;
      }
    }
    if (any) alg_hash_expr(n);
  });
  if (any) normalised = false;
  return any;
}

namespace {

// ---- the range table ----

range_entry* q_new_entry(expression_node* x) {
  range_entry* e = nullptr;
  heap_allocate(e, sizeof(range_entry));
  *e = range_entry{};
  e->range_expr = x;
  return e;
}

// The symbol's first entry as the table holds it now (the build's own look-up).
range_entry* q_entry(int32_t symbol) {
  if (st.table.map == nullptr) return nullptr;
  return reinterpret_cast<range_entry*>(sparse_assoc_find_or_default(symbol, st.table.map));
}

range_table_record& q_table() {
  // A query asked before the module's start-up gets its map on first use.
  if (st.table.map == nullptr) algquery_create_range_table(st.table);
  return st.table;
}

// The symbol references (operator 1) of an expression in prefix order.
void q_symbols_of(const expression_node* e, std::vector<int32_t>& out) {
  scratch_vector<const expression_node*> scratch;
  std::vector<const expression_node*>& stack = *scratch;
  if (e != nullptr) stack.push_back(e);
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    if (n->type_of_operation == op_ref_use) out.push_back(n->right.value());
    if (op_has_right(n->type_of_operation) && n->right.node() != nullptr) stack.push_back(n->right.node());
    if (op_has_left(n->type_of_operation) && n->left.node() != nullptr) stack.push_back(n->left.node());
  }
}

// Links the symbols of the expression that have entries into the entry's successors: at the
// head, each symbol once.
void q_link_successors(range_entry* parent, const expression_node* e) {
  scratch_vector<int32_t> symbols_scratch, listed_scratch;
  std::vector<int32_t>& symbols = *symbols_scratch;
  std::vector<int32_t>& on_list = *listed_scratch;
  q_symbols_of(e, symbols);
  for (const range_successor_cell* c = parent->successors; c != nullptr; c = c->next) on_list.push_back(c->symbol);
  for (int32_t s : symbols) {
    if (q_entry(s) == nullptr || std::find(on_list.begin(), on_list.end(), s) != on_list.end()) continue;
    on_list.push_back(s);
    range_successor_cell* cell = nullptr;
    heap_allocate(cell, sizeof(range_successor_cell));
    *cell = range_successor_cell{};
    cell->symbol = s;
    cell->next = parent->successors;
    parent->successors = cell;
  }
}

// Gives back heap blocks from the highest address down: the heap keeps its free lists in address
// order, and blocks freed downwards each go in near the front, so a large table frees in linear
// time.
void q_free_blocks(std::vector<void*>& blocks) {
  std::sort(blocks.begin(), blocks.end(), std::greater<void*>());
  for (void* b : blocks) heap_free(b);
  blocks.clear();
}

void q_collect_successors(range_entry* e, std::vector<void*>& blocks) {
  for (range_successor_cell* c = e->successors; c != nullptr; c = c->next) blocks.push_back(c);
  e->successors = nullptr;
}

// Appends (lo, hi) (hi nil: lo alone) to the symbol's chain unless an equal entry is there; the
// new entry, or nil when an equal one existed.
range_entry* q_add_range_entry(int32_t symbol, const expression_node* lo, const expression_node* hi) {
  // Rehashed copies under a hashed top: hashing the whole candidate again would change nothing.
  expression_node* candidate =
      hi != nullptr ? q_range(alg_copy_rehashed(lo), alg_copy_rehashed(hi)) : alg_copy_rehashed(lo);
  range_entry* first = q_entry(symbol);
  range_entry* last = nullptr;
  for (range_entry* e = first; e != nullptr; last = e, e = e->entry_next)
    if (alg_exprs_equal(e->range_expr, candidate)) {
      expr_dispose(candidate);
      return nullptr;
    }
  range_entry* entry = q_new_entry(candidate);
  if (last == nullptr)
    sparse_assoc_add(symbol, q_table().map, reinterpret_cast<std::intptr_t>(entry));
  else
    last->entry_next = entry;
  return entry;
}

expression_node* q_shift(expression_node* e, int32_t by) {
  int32_t v = 0;
  if (alg_get_integer_constant(e, v) && v != INT32_MIN && v != INT32_MAX) {
    e->set_left_value(v + by);
    alg_hash_expr(e);
    return e;
  }
  return q_make(op_add, e, alg_make_node(by, e->type));
}

// Whether the filter passes over the relation: it mentions the index of a loop of the build's
// filter list.
bool q_filtered(const expression_node* relation) {
  for (int32_t index : st.filter_indexes)
    if (expr_references_symbol(index, relation)) return true;
  return false;
}

// The DO indexes of the loops from the block up through its enclosing blocks to the stop block of
// the pair under test (without a pair: every loop around the block).
void q_collect_filter_indexes(block_record* block) {
  st.filter_indexes.clear();
  block_record* stop = dep_pair_stop_block();
  for (block_record* b = block; b != nullptr; b = b->block_outer) {
    const int32_t k = b->block_kind;
    if (k == block_kind_wrapped_loop || k == block_kind_forall || k == block_kind_doall || k == block_kind_reduction ||
        k == block_kind_recurrence) {
      int32_t index = 0;
      expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
      do_loop_control(b->block_first, index, initial, limit, step);
      if (index != 0) st.filter_indexes.push_back(index);
    }
    if (b == stop) break;
  }
}

// A relation of integer sums and differences of plain references and integer constants, every
// symbol named once and the symbol among them: it solves for the symbol with unit coefficients,
// and nothing cancels but the symbol itself.
bool q_plain_unit_relation(const expression_node* relation, int32_t symbol) {
  scratch_vector<const expression_node*> stack_scratch;
  scratch_vector<int32_t> seen_scratch;
  std::vector<const expression_node*>& stack = *stack_scratch;
  std::vector<int32_t>& seen = *seen_scratch;
  stack.push_back(relation->left.node());
  stack.push_back(relation->right.node());
  bool found = false;
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    if (n == nullptr || !type_is_integer(n->type)) return false;
    const int32_t op = n->type_of_operation;
    if (op == op_add || op == op_subtract) {
      stack.push_back(n->left.node());
      stack.push_back(n->right.node());
    } else if (op == op_ref_use) {
      const int32_t x = n->right.value();
      if (std::find(seen.begin(), seen.end(), x) != seen.end()) return false;
      seen.push_back(x);
      found = found || x == symbol;
    } else if (op != op_constant) {
      return false;
    }
  }
  return found;
}

// How far one symbol's walk over its assertions goes. Once the symbol has its first entry the
// rest of the walk only makes later entries, which lead to symbols and are never read, so the walk
// may stop there; the walk resumed later goes over the relations before the stop again for their
// bounds alone (they made no entry then) and on past it, making what the whole walk makes.
struct q_walk {
  bool stop_at_first = false;
  int32_t resume_after = -1;  // where an earlier walk of the symbol stopped, or -1
  int32_t stopped_at = -1;    // where this walk stopped, or -1
};

// The entries of one symbol from the assertions of the block and the blocks around it; the first
// entry goes to `made`, later ones to `later`, and `queue` gets the symbols of relations that
// would only make later entries.
void q_ranges_of_symbol(int32_t s, block_record* block, bool filter, bool make_default,
                        std::vector<range_entry*>& made, std::vector<range_entry*>& later,
                        std::vector<int32_t>& queue, q_walk& walk) {
  if (walk.resume_after < 0 && q_entry(s) != nullptr) return;
  const symbol_record* rec = sym_fetch(s);
  if (rec != nullptr && (rec->flags & flag_value_known) != 0) return;
  bound_set lower, upper;
  bool any = false;
  auto add = [&](const expression_node* lo, const expression_node* hi) {
    any = true;
    const bool first = q_entry(s) == nullptr;
    range_entry* x = q_add_range_entry(s, lo, hi);
    if (x != nullptr) (first ? made : later).push_back(x);
  };
  assertdb_iterator it;
  int32_t index = -1;
  for (bool end = assertdb_first(it, assertdb_mode_symbol_chain, s, block, assertdb_walk_skip_properties); !end; end = assertdb_next(it)) {
    ++index;
    std::uint32_t bits = 0;
    const expression_node* value = assertdb_entry_value(it, bits, assertdb_mask_all);
    if (value == nullptr || !q_is_relation(value->type_of_operation) || value->type_of_operation == op_ne) continue;
    if (filter && q_filtered(value)) continue;
    if (value->type_of_operation == op_eq && assertdb_is_range_equality(value)) {
      const expression_node* l = value->left.node();
      const expression_node* r = value->right.node();
      if (l != nullptr && q_is_ref(l->type_of_operation) && l->right.value() == s && !expr_references_symbol(s, r)) {
        const bool first = assertdb_current_kind(it) == assertdb_kind_value && (assertdb_kind5_value(it) & 2) != 0;
        algquery_add_bound(lower, alg_copy_rehashed(r->left.node()), true, first);
        algquery_add_bound(upper, alg_copy_rehashed(r->right.node()), false, first);
      }
      continue;
    }
    // Once the symbol has its first entry, a later entry is never read (the walk, the candidates
    // and the bounds take first entries only): of a plain relation that solves for the symbol
    // without cancelling anything, only the other symbols it names matter.
    if (value->type_of_operation == op_eq && index > walk.resume_after && q_entry(s) != nullptr &&
        q_plain_unit_relation(value, s)) {
      const std::size_t at = queue.size();
      q_symbols_of(value, queue);
      queue.erase(std::remove(queue.begin() + static_cast<std::ptrdiff_t>(at), queue.end(), s), queue.end());
      continue;
    }
    expression_node* owned = nullptr;
    const expression_node* rel = q_isolate_remembered(value, s, alg_context_default, owned);
    if (rel == nullptr) continue;
    const expression_node* e = rel->right.node();
    const int32_t op = rel->type_of_operation;
    if (op == op_eq) {
      const bool had_first = q_entry(s) != nullptr;
      add(e, nullptr);
      if (walk.stop_at_first && !had_first && q_entry(s) != nullptr) {
        walk.stopped_at = index;
        expr_dispose(owned);
        break;
      }
    } else if (op == op_lt || op == op_le) {
      expression_node* bound = alg_copy_rehashed(e);
      algquery_add_bound(upper, op == op_lt ? q_shift(bound, -1) : bound, false, false);
    } else if (op == op_gt || op == op_ge) {
      expression_node* bound = alg_copy_rehashed(e);
      algquery_add_bound(lower, op == op_gt ? q_shift(bound, 1) : bound, true, false);
    }
    expr_dispose(owned);
  }
  if (walk.stopped_at >= 0) {
    for (expression_node*& x : lower.slots) expr_dispose(x);
    for (expression_node*& x : upper.slots) expr_dispose(x);
    return;
  }
  expression_node* lc = lower.slots[0];
  expression_node* uc = upper.slots[0];
  bool upper_seen = uc != nullptr;
  for (int k = 1; k <= 10; ++k) {
    const expression_node* l = lower.slots[k];
    if (l == nullptr) continue;
    for (int j = 1; j <= 10; ++j)
      if (upper.slots[j] != nullptr) add(l, upper.slots[j]), upper_seen = true;
    if (uc != nullptr) add(l, uc);
  }
  if (lc != nullptr) {
    for (int j = 1; j <= 10; ++j)
      if (upper.slots[j] != nullptr) add(lc, upper.slots[j]), upper_seen = true;
    if (uc != nullptr) add(lc, uc);
  }
  bool some_lower = lc != nullptr;
  for (int k = 1; k <= 10; ++k) some_lower = some_lower || lower.slots[k] != nullptr;
  if (some_lower && !upper_seen) {
    expression_node* inf = alg_make_infinity(1);
    if (lc != nullptr) add(lc, inf);
    for (int k = 1; k <= 10; ++k)
      if (lower.slots[k] != nullptr) add(lower.slots[k], inf);
    expr_dispose(inf);
  } else if (!some_lower && upper_seen) {
    expression_node* inf = alg_make_infinity(-1);
    if (uc != nullptr) add(inf, uc);
    for (int j = 1; j <= 10; ++j)
      if (upper.slots[j] != nullptr) add(inf, upper.slots[j]);
    expr_dispose(inf);
  }
  if (!any && make_default) {
    expression_node* inf = alg_make_infinity(0);
    add(inf, nullptr);
    expr_dispose(inf);
  }
  for (expression_node*& x : lower.slots) expr_dispose(x);
  for (expression_node*& x : upper.slots) expr_dispose(x);
}

// Marks the symbol worked out; false when it was already.
bool q_mark_done(std::vector<int32_t>& done, int32_t s) {
  const auto at = std::lower_bound(done.begin(), done.end(), s);
  if (at != done.end() && *at == s) return false;
  done.insert(at, s);
  return true;
}

bool q_is_done(int32_t s) {
  const std::vector<int32_t>& done = st.deferred.done;
  return std::binary_search(done.begin(), done.end(), s);
}

// Works out the symbols of the queue, each once, and those their entries mention, from the
// position given on; a symbol's walk stops at its first entry (and is put by for later) when
// `stop` is set, and its later entries' symbols go to `later_symbols`.
void q_work_queue(std::vector<int32_t>& queue, std::size_t from, bool stop, std::vector<int32_t>& later_symbols) {
  auto& d = st.deferred;
  scratch_vector<range_entry*> made_scratch, later_scratch;
  std::vector<range_entry*>& made = *made_scratch;
  std::vector<range_entry*>& later = *later_scratch;
  for (std::size_t k = from; k < queue.size(); ++k) {
    const int32_t s = queue[k];
    if (!q_mark_done(d.done, s)) continue;
    made.clear();
    later.clear();
    q_walk walk;
    walk.stop_at_first = stop;
    q_ranges_of_symbol(s, d.block, d.filter, d.make_default, made, later, later_symbols, walk);
    if (walk.stopped_at >= 0) d.walks.push_back({s, walk.stopped_at});
    for (range_entry* x : made) q_symbols_of(x->range_expr, queue);
    for (range_entry* x : later) q_symbols_of(x->range_expr, later_symbols);
  }
}

// Finishes the open build: the walks put by and the symbols that only later entries lead to,
// with all they lead to in turn. The table then holds what a build that went everywhere holds;
// the entries made now stay outside the level walk, as they would have (no first entry the walk
// follows names them).
void q_finish_build() {
  auto& d = st.deferred;
  if (!d.pending()) return;
  scratch_vector<int32_t> queue_scratch;
  std::vector<int32_t>& queue = *queue_scratch;
  queue.swap(d.queue);
  scratch_vector<range_entry*> made_scratch, later_scratch;
  std::vector<range_entry*>& made = *made_scratch;
  std::vector<range_entry*>& later = *later_scratch;
  while (!d.walks.empty()) {
    const algebra_query_state::deferred_walk w = d.walks.back();
    d.walks.pop_back();
    made.clear();
    later.clear();
    q_walk walk;
    walk.resume_after = w.stopped_at;
    q_ranges_of_symbol(w.symbol, d.block, d.filter, d.make_default, made, later, queue, walk);
    for (range_entry* x : later) q_symbols_of(x->range_expr, queue);
  }
  q_work_queue(queue, 0, false, queue);
}

// The symbol's first entry for a query: a symbol the open build did not reach has its entries
// worked out first.
range_entry* q_query_entry(int32_t symbol) {
  if (st.deferred.pending() && !q_is_done(symbol)) q_finish_build();
  return q_entry(symbol);
}

bool q_fixed_range(const expression_node* e) {
  if (e == nullptr) return false;
  if (e->type_of_operation == op_infinity) return true;
  if (!q_is_range(e)) return false;
  const expression_node* lo = e->left.node();
  const expression_node* hi = e->right.node();
  const bool li = lo != nullptr && lo->type_of_operation == op_infinity;
  const bool hinf = hi != nullptr && hi->type_of_operation == op_infinity;
  const bool lconst = lo != nullptr && lo->type_of_operation == op_constant;
  const bool hconst = hi != nullptr && hi->type_of_operation == op_constant;
  return (li && (hinf || hconst)) || (hinf && (li || lconst));
}

range_entry* q_successor_entry(const range_successor_cell* c) { return q_entry(c->symbol); }

// The component walk from the root (Tarjan's, over an explicit stack of frames): depth-first
// numbers and lowlinks; an entry's component is named by its lowlink.
void q_component_walk(range_entry* root) {
  struct frame {
    range_entry* entry;
    range_successor_cell* next;
  };
  int32_t counter = 1;
  root->dfs_number = 1;
  root->lowlink = 1;
  scratch_vector<frame> frames_scratch;
  std::vector<frame>& frames = *frames_scratch;
  frames.push_back({root, root->successors});
  while (!frames.empty()) {
    frame& f = frames.back();
    range_entry* v = f.entry;
    if (f.next != nullptr) {
      range_successor_cell* cell = f.next;
      f.next = cell->next;
      range_entry* w = q_successor_entry(cell);
      if (w == nullptr) continue;
      if (w->dfs_number == 0) {
        w->visited_link = st.visited_head;
        st.visited_head = w;
        w->stack_link = st.stack_head;
        st.stack_head = w;
        w->visit_flags |= range_visit_on_stack;
        w->dfs_number = ++counter;
        w->lowlink = w->dfs_number;
        frames.push_back({w, w->successors});
      } else if ((w->visit_flags & range_visit_on_stack) != 0 && w->dfs_number < v->lowlink) {
        v->lowlink = w->dfs_number;
      }
      continue;
    }
    frames.pop_back();
    if (v->lowlink == v->dfs_number)
      while (st.stack_head != nullptr && st.stack_head->dfs_number >= v->dfs_number) {
        range_entry* top = st.stack_head;
        top->visit_flags &= ~range_visit_on_stack;
        st.stack_head = top->stack_link;
        top->stack_link = nullptr;
      }
    if (!frames.empty() && v->lowlink < frames.back().entry->lowlink) frames.back().entry->lowlink = v->lowlink;
  }
}

// Levels inside the entry's component: the entry gets the level, its successors in the same
// component one less, and so on; the lowest level set, or the level when the entry was done.
int32_t q_levels_in_component(range_entry* v, int32_t level) {
  if ((v->visit_flags & range_visit_level) != 0) return level;
  struct frame {
    range_entry* entry;
    range_successor_cell* next;
    int32_t level;
    int32_t lowest;
  };
  auto enter = [](range_entry* e, int32_t l) {
    e->entry_level = l;
    e->visit_flags |= range_visit_level;
    if (l < st.lowest_level) st.lowest_level = l;
  };
  enter(v, level);
  scratch_vector<frame> frames_scratch;
  std::vector<frame>& frames = *frames_scratch;
  frames.push_back({v, v->successors, level, level});
  int32_t result = level;
  while (!frames.empty()) {
    frame& f = frames.back();
    if (f.next != nullptr) {
      range_successor_cell* cell = f.next;
      f.next = cell->next;
      range_entry* w = q_successor_entry(cell);
      if (w == nullptr || w->lowlink != f.entry->lowlink) continue;
      const int32_t l = f.level - 1;
      if ((w->visit_flags & range_visit_level) != 0) {
        if (l < f.lowest) f.lowest = l;
        continue;
      }
      enter(w, l);
      frames.push_back({w, w->successors, l, l});
      continue;
    }
    const int32_t lowest = f.lowest;
    frames.pop_back();
    if (frames.empty())
      result = lowest;
    else if (lowest < frames.back().lowest)
      frames.back().lowest = lowest;
  }
  return result;
}

// Component levels from the root at 0: each entry's component below the lowest level of the
// component it is reached from.
void q_component_levels(range_entry* root) {
  struct frame {
    range_entry* entry;
    range_successor_cell* next;
    int32_t lowest;
  };
  scratch_vector<frame> frames_scratch;
  std::vector<frame>& frames = *frames_scratch;
  auto enter = [&frames](range_entry* e, int32_t level) {
    if ((e->visit_flags & range_visit_component) != 0) return;
    e->visit_flags |= range_visit_component;
    const int32_t m = q_levels_in_component(e, level);
    frames.push_back({e, e->successors, m});
  };
  enter(root, 0);
  while (!frames.empty()) {
    frame& f = frames.back();
    if (f.next == nullptr) {
      frames.pop_back();
      continue;
    }
    range_successor_cell* cell = f.next;
    f.next = cell->next;
    range_entry* w = q_successor_entry(cell);
    if (w == nullptr) continue;
    const int32_t level = w->lowlink != f.entry->lowlink ? f.lowest - 1 : f.lowest;
    enter(w, level);
  }
}

// Every entry with a fixed range goes one below the lowest level of the components.
void q_fixed_range_levels(range_entry* root) {
  scratch_vector<range_entry*> stack_scratch;
  std::vector<range_entry*>& stack = *stack_scratch;
  stack.push_back(root);
  root->visit_flags |= range_visit_fixed;
  while (!stack.empty()) {
    range_entry* v = stack.back();
    stack.pop_back();
    if (q_fixed_range(v->range_expr)) v->entry_level = st.lowest_level - 1;
    for (range_successor_cell* c = v->successors; c != nullptr; c = c->next) {
      range_entry* w = q_successor_entry(c);
      if (w == nullptr || (w->visit_flags & range_visit_fixed) != 0) continue;
      w->visit_flags |= range_visit_fixed;
      stack.push_back(w);
    }
  }
}

void q_assign_levels(range_entry* root) {
  st.stack_head = nullptr;
  st.visited_head = nullptr;
  st.lowest_level = 0;
  q_component_walk(root);
  q_component_levels(root);
  q_fixed_range_levels(root);
}

}  // namespace

range_table_record& algquery_range_table() {
  q_finish_build();
  return st.table;
}

void algquery_create_range_table(range_table_record& table) {
  sparse_assoc_create(table.map, cs("range_table"), 3, 0, true, 0);
  table.range_table_state = 0;
  table.range_table_depth = 0;
}

void algquery_destroy_range_table(range_table_record& table) {
  sparse_assoc_destroy(table.map);
  table.map = nullptr;
  table.range_table_state = -1;
  table.range_table_depth = 0;
}

range_entry* algquery_first_entry(int32_t symbol) {
  q_finish_build();
  return q_entry(symbol);
}

void algquery_add_bound(bound_set& set, expression_node* bound, bool lower, bool first) {
  if (bound == nullptr) return;
  int32_t v = 0;
  if (alg_get_integer_constant(bound, v)) {
    expression_node*& c = set.slots[0];
    if (c == nullptr) {
      c = alg_make_node(v, bound->type);
    } else {
      int32_t old = 0;
      alg_get_integer_constant(c, old);
      if (lower ? v > old : v < old) {
        c->set_left_value(v);
        alg_hash_expr(c);
      }
    }
    expr_dispose(bound);
    return;
  }
  for (int k = 1; k <= 10; ++k) {
    expression_node*& slot = set.slots[k];
    if (slot == nullptr) {
      if (first && k != 1) {
        slot = set.slots[1];
        set.slots[1] = bound;
      } else {
        slot = bound;
      }
      return;
    }
    if (alg_exprs_equal(slot, bound)) {
      if (first) {
        expr_dispose(slot);
        slot = set.slots[1];
        set.slots[1] = bound;
      } else {
        expr_dispose(bound);
      }
      return;
    }
  }
  expr_dispose(bound);
}

// A build works out the symbols the query's expressions name and, from symbol to symbol, those
// that first entries name: all the level walk and the substitutions follow. A symbol's walk stops
// at its first entry, and what only later entries lead to waits; a query that meets a symbol the
// build did not reach has the rest worked out then (q_query_entry), as do the table's readers
// outside (algquery_first_entry, algquery_range_table). Entries do not depend on the order the
// symbols are worked out in, so the table a query sees is the one of a build that went
// everywhere at once; a block's facts that all name one symbol no longer cost every query a walk
// over all of them.
void algquery_build_ranges(block_record* block, bool filter, bool make_default, const expression_node* e1,
                           const expression_node* e2, const expression_node* e3, const expression_node* e4) {
  range_table_record& table = q_table();
  if (++table.range_table_depth != 1) return;
  auto& d = st.deferred;
  d.block = block;
  d.filter = filter;
  d.make_default = make_default;
  d.done.clear();
  d.queue.clear();
  d.walks.clear();
  // The loop indexes stay until the release: a query may finish the build.
  if (filter) q_collect_filter_indexes(block);
  // The symbols the walk meets: the expressions' own, then those their first entries mention (a
  // work list, not a recursion, so long chains of bounds are safe).
  scratch_vector<int32_t> queue_scratch;
  std::vector<int32_t>& queue = *queue_scratch;
  if (switch_block.assertions_on != 0)
    for (const expression_node* e : {e1, e2, e3, e4}) q_symbols_of(e, queue);
  q_work_queue(queue, 0, true, d.queue);
  // Successors: the symbols with entries that each expression mentions, in its walk order.
  range_entry* root = q_new_entry(nullptr);
  for (const expression_node* e : {e1, e2, e3, e4}) q_link_successors(root, e);
  // The level walk goes from symbol to symbol, each standing for its first entry: only first
  // entries need their successors, and every symbol worked out has its first entry (or none).
  for (int32_t s : d.done)
    if (range_entry* x = q_entry(s); x != nullptr) q_link_successors(x, x->range_expr);
  q_assign_levels(root);
  scratch_vector<void*> blocks_scratch;
  std::vector<void*>& blocks = *blocks_scratch;
  blocks.push_back(root);
  q_collect_successors(root, blocks);
  q_free_blocks(blocks);
}

void algquery_release_ranges() {
  range_table_record& table = q_table();
  if (table.range_table_depth < 2) {
    auto& d = st.deferred;
    d.done.clear();
    d.queue.clear();
    d.walks.clear();
    st.filter_indexes.clear();
    scratch_vector<range_entry*> firsts_scratch;
    std::vector<range_entry*>& firsts = *firsts_scratch;
    int32_t key = 0;
    sparse_assoc_iter_start(table.map);
    for (std::intptr_t v = sparse_assoc_iter_next(table.map, key); v != 0; v = sparse_assoc_iter_next(table.map, key))
      firsts.push_back(reinterpret_cast<range_entry*>(v));
    scratch_vector<void*> blocks_scratch;
    std::vector<void*>& blocks = *blocks_scratch;
    for (range_entry* first : firsts) {
      expr_dispose(first->range_expr);
      for (range_entry* e = first; e != nullptr; e = e->entry_next) {
        q_collect_successors(e, blocks);
        expr_dispose(e->range_expr);
        blocks.push_back(e);
      }
    }
    sparse_assoc_clear(table.map);
    q_free_blocks(blocks);
  }
  if (table.range_table_depth > 0) --table.range_table_depth;
}

const expression_node* algquery_find_entries(int32_t symbol) {
  const range_entry* e = algquery_first_entry(symbol);
  return e != nullptr ? e->range_expr : nullptr;
}

void algquery_free_exclusions(exclusion_cell*& list) {
  while (list != nullptr) {
    exclusion_cell* c = list;
    list = c->next;
    heap_free(c);
  }
}

namespace {

// ---- substitution passes ----

bool q_excluded(const exclusion_cell* list, int32_t symbol) {
  for (; list != nullptr; list = list->next)
    if (list->symbol == symbol) return true;
  return false;
}

void q_bound_by_entry(bool& changed, alg_cell cell, bool& normalised, int32_t symbol, range_entry& entry,
                      block_record* context, int32_t feature, bool filter, bool lower_end, bool upper_end) {
  expression_node* e = cell.get();
  if (e == nullptr || !expr_references_symbol(symbol, e)) return;
  if (q_is_logical(e)) {
    // Operand by operand, over a stack of their own: logical chains may be long. The whole stays
    // normal only where it was and every operand is left as it was.
    bool all_kept = true;
    scratch_vector<alg_cell> stack_scratch;
    std::vector<alg_cell>& stack = *stack_scratch;
    stack.push_back(cell);
    while (!stack.empty()) {
      const alg_cell c = stack.back();
      stack.pop_back();
      expression_node* n = c.get();
      if (n == nullptr) continue;
      if (!q_is_logical(n)) {
        bool kept = normalised;
        q_bound_by_entry(changed, c, kept, symbol, entry, context, feature, filter, lower_end, upper_end);
        all_kept = all_kept && kept;
        continue;
      }
      if (op_has_right(n->type_of_operation)) stack.push_back(alg_right_cell(n));
      if (op_has_left(n->type_of_operation)) stack.push_back(alg_left_cell(n));
    }
    alg_rehash_tree(cell.get());
    normalised = normalised && all_kept;
    return;
  }
  if (!lower_end && !upper_end) {
    if (!q_is_range(e)) {
      e = q_range(e, alg_copy_rehashed(e));
      cell.set(e);
    }
    bool ln = normalised, hn = normalised;
    q_bound_by_entry(changed, alg_left_cell(e), ln, symbol, entry, context, feature, filter, true, false);
    q_bound_by_entry(changed, alg_right_cell(e), hn, symbol, entry, context, feature, filter, false, true);
    normalised = false;
    alg_hash_expr(e);
    return;
  }
  const expression_node* model = q_find_ref(e, symbol);
  expression_node* ref = q_symref_like(model);
  const expression_node* range = entry.range_expr;
  ++entry.nesting_count;
  monotonicity_class_code m = mono_unknown;
  // Whether the end is normal once no substitution is made: the monotonicity query normalises it.
  bool kept = normalised;
  if (entry.nesting_count > 1) {
    m = alg_monotonicity(e, ref, 1);
  } else {
    expression_node* x = cell.get();
    m = algquery_range_monotonicity(x, kept, context, ref, feature, filter);
    cell.set(x);
  }
  --entry.nesting_count;
  normalised = kept;
  const expression_node* lo = range->left.node();
  const expression_node* hi = range->right.node();
  const expression_node* with = nullptr;
  bool whole = false;
  switch (m) {
    case mono_nondecreasing:
    case mono_increasing:
    case mono_invariant:
      with = lower_end ? (q_is_infinity(lo, -1) ? nullptr : lo) : (q_is_infinity(hi, 1) ? nullptr : hi);
      break;
    case mono_nonincreasing:
    case mono_decreasing:
      with = lower_end ? (q_is_infinity(hi, -1) ? nullptr : hi) : (q_is_infinity(lo, 1) ? nullptr : lo);
      // An integer symbol without a lower bound may be the most negative integer, which a
      // decreasing form (-x) maps to itself under wrapping arithmetic: no lower end from hi.
      if (lower_end && q_is_infinity(lo, -1) && type_is_integer(e->type)) with = nullptr;
      break;
    default:
      with = range;
      whole = true;
      break;
  }
  if (with != nullptr && alg_substitute_var(cell, ref, with)) {
    changed = true;
    normalised = false;
    expression_node* x = cell.get();
    alg_rehash_tree(x);
    if (whole) alg_flatten_ranges(x);
    cell.set(x);
  }
  expr_dispose(ref);
}

// The first candidate at the level, or 0; `seen` and `highest`: the highest level of the other
// symbols with entries.
int32_t q_find_candidate(const expression_node* e, int32_t level, int32_t mode, const exclusion_cell* excluded,
                         bool& seen, int32_t& highest) {
  seen = false;
  highest = 0;
  scratch_vector<const expression_node*> stack_scratch;
  std::vector<const expression_node*>& stack = *stack_scratch;
  if (e != nullptr) stack.push_back(e);
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    const int32_t op = n->type_of_operation;
    if (op == op_subscript) {
      // Only the subscripts are searched, not the subscripted base.
      const expression_node* l = n->left.node();
      if (n->right.node() != nullptr) stack.push_back(n->right.node());
      if (l != nullptr && l->type_of_operation == op_subscript) stack.push_back(l);
      continue;
    }
    if (op_has_right(op) && n->right.node() != nullptr) stack.push_back(n->right.node());
    if (op_has_left(op) && n->left.node() != nullptr) stack.push_back(n->left.node());
    if (op != op_ref_use) continue;
    const int32_t s = n->right.value();
    const range_entry* entry = q_query_entry(s);
    if (entry == nullptr || q_excluded(excluded, s)) continue;
    if (entry->entry_level != level) {
      if (!seen || entry->entry_level > highest) highest = entry->entry_level;
      seen = true;
      continue;
    }
    const expression_node* r = entry->range_expr;
    const bool is_range = q_is_range(r);
    const bool is_inf = r->type_of_operation == op_infinity;
    if (switch_block.scalar_algebra_switch != 0) {
      if (!is_range && !is_inf) return s;
      continue;
    }
    if ((is_range && (mode & 4) != 0) || (is_inf && (mode & 8) != 0) || (!is_range && !is_inf)) return s;
  }
  return 0;
}

// Mode-2 passes from level -1 while they change the expression.
void q_reduce_passes(expression_node*& e, bool& normalised, block_record* context, int32_t feature, bool filter) {
  int32_t level = -1;
  exclusion_cell* excluded = nullptr;
  while (algquery_substitution_pass(e, normalised, level, 2, context, feature, filter, excluded))
    if (!normalised) q_normalise(e, feature), normalised = true;
  algquery_free_exclusions(excluded);
}

}  // namespace

void algquery_substitute_bound(bool& changed, expression_node*& e, bool& normalised, int32_t symbol,
                               range_entry& entry, block_record* context, int32_t feature, bool filter,
                               bool lower_end, bool upper_end) {
  changed = false;
  q_bound_by_entry(changed, alg_cell(e), normalised, symbol, entry, context, feature, filter, lower_end, upper_end);
}

bool algquery_substitution_pass(expression_node*& e, bool& normalised, int32_t& level, int32_t mode,
                                block_record* context, int32_t feature, bool filter, exclusion_cell*& exclusions) {
  if (e == nullptr) return false;
  bool seen = false;
  int32_t highest = 0;
  int32_t s = q_find_candidate(e, level, mode, exclusions, seen, highest);
  if (s == 0) {
    if (!seen || highest >= level) return false;
    level = highest;
    s = q_find_candidate(e, level, mode, exclusions, seen, highest);
    if (s == 0) return false;
  }
  bool changed = false;
  // Plain substitutions leave the signatures stale; the tree is rehashed once, before anything
  // reads them (a range bound's monotonicity, or the caller).
  bool stale = false;
  while (s != 0) {
    exclusion_cell* cell = nullptr;
    heap_allocate(cell, sizeof(exclusion_cell));
    *cell = exclusion_cell{};
    cell->symbol = s;
    cell->next = exclusions;
    exclusions = cell;
    range_entry& entry = *q_entry(s);
    if (q_is_range(entry.range_expr)) {
      if (stale) alg_rehash_tree(e), stale = false;
      bool bounded = false;
      if (q_is_range(e)) {
        bool ln = normalised, hn = normalised;
        q_bound_by_entry(bounded, alg_left_cell(e), ln, s, entry, context, feature, filter, true, false);
        q_bound_by_entry(bounded, alg_right_cell(e), hn, s, entry, context, feature, filter, false, true);
        normalised = ln && hn;
        if (normalised) alg_hash_expr(e);
      } else {
        q_bound_by_entry(bounded, alg_cell(e), normalised, s, entry, context, feature, filter, false, false);
      }
      changed = changed || bounded;
    } else {
      const expression_node* model = q_find_ref(e, s);
      if (model != nullptr) {
        expression_node* ref = q_symref_like(model);
        if (alg_substitute_var(alg_cell(e), ref, entry.range_expr)) stale = true;
        expr_dispose(ref);
      }
      normalised = false;
      changed = true;
    }
    s = q_find_candidate(e, level, mode, exclusions, seen, highest);
  }
  if (stale) alg_rehash_tree(e);
  return changed;
}

// ---- range-based queries ----

bool algquery_reduce_expr(expression_node*& e, block_record* context, int32_t feature, bool filter) {
  const bool on = switch_block.assertions_on != 0;
  if (on) algquery_build_ranges(context, filter, true, e, nullptr, nullptr, nullptr);
  q_normalise(e, feature);
  bool normalised = true;
  q_reduce_passes(e, normalised, context, feature, filter);
  if (on) algquery_release_ranges();
  return false;
}

bool algquery_simplify_expr(expression_node*& e, block_record* context, int32_t feature, bool filter) {
  const bool on = switch_block.assertions_on != 0;
  if (on) algquery_build_ranges(context, filter, false, e, nullptr, nullptr, nullptr);
  bool normalised = true;
  if (e != nullptr) {
    q_normalise(e, feature);
    q_reduce_passes(e, normalised, context, feature, filter);
  }
  int32_t level = -1;
  exclusion_cell* excluded = nullptr;
  while (e != nullptr) {
    if (!normalised) q_normalise(e, feature), normalised = true;
    if (context == nullptr) break;
    if (algquery_substitution_pass(e, normalised, level, 6, context, feature, filter, excluded)) continue;
    if (algquery_ci_bounds(e, normalised, context, feature, filter)) continue;
    if (algquery_intrinsic_ranges(e, normalised, context, feature, filter)) continue;
    if (algquery_substitution_pass(e, normalised, level, 14, context, feature, filter, excluded)) continue;
    break;
  }
  algquery_free_exclusions(excluded);
  if (on) algquery_release_ranges();
  return false;
}

bool algquery_reduce_to_constant(const expression_node* e, block_record* context, int32_t feature, bool filter,
                                 int32_t& value) {
  expression_node* copy = expr_copy(e);
  algquery_reduce_expr(copy, context, feature, filter);
  const bool ok = copy != nullptr && alg_get_integer_constant(copy, value);
  expr_dispose(copy);
  return ok;
}

namespace {

// The divisibility search's bounds: symbols peeled one after the other, and the expressions
// looked at in all.
constexpr int32_t q_divisibility_max_symbols = 4;
constexpr int32_t q_divisibility_budget = 400;

// Whether the tree is a polynomial with integer coefficients in integer symbols: references,
// integer constants, negation, sums, differences, products and constant non-negative powers.
bool q_integer_polynomial(const expression_node* e) {
  scratch_vector<const expression_node*> stack_scratch;
  std::vector<const expression_node*>& stack = *stack_scratch;
  stack.push_back(e);
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    if (n == nullptr) return false;
    if (!type_is_integer(n->type)) return false;
    int32_t v = 0;
    switch (n->type_of_operation) {
      case op_ref_use:
      case op_constant:
        break;
      case op_negate:
        stack.push_back(n->right.node() != nullptr ? n->right.node() : n->left.node());
        break;
      case op_add:
      case op_subtract:
      case op_multiply:
        stack.push_back(n->left.node());
        stack.push_back(n->right.node());
        break;
      case op_power:
        if (!alg_get_integer_constant(n->right.node(), v) || v < 0) return false;
        stack.push_back(n->left.node());
        break;
      default:
        return false;
    }
  }
  return true;
}

// 1 never a multiple of d, 2 always, 3 undetermined, for a normalised expression. A polynomial
// p(s) = sum c_j C(s, j) over its forward differences c_j = (delta^j p)(0) is a multiple of d at
// every integer s exactly when every c_j is; when every c_j but c_0 is, p is congruent to c_0.
int32_t q_divisible(const expression_node* e, int64_t d, block_record* context, int32_t feature, int32_t depth,
                    int32_t& budget) {
  if (--budget < 0) return 3;
  int32_t v = 0;
  if (alg_get_integer_constant(e, v)) return v % d == 0 ? 2 : 1;
  if (!q_integer_polynomial(e)) return 3;
  if (e->type_of_operation == op_ref_use && switch_block.assertions_on != 0 && d <= INT32_MAX) {
    const int32_t a = asksym_scalar_multiple(e->right.value(), static_cast<int32_t>(d), context);
    if (a == asksym_holds) return 2;
    if (a == asksym_fails) return 1;
  }
  if (depth >= q_divisibility_max_symbols) return 3;
  scratch_vector<int32_t> symbols_scratch;
  std::vector<int32_t>& symbols = *symbols_scratch;
  q_symbols_of(e, symbols);
  if (symbols.empty()) return 3;
  const expression_node* model = q_find_ref(e, symbols.front());
  expression_node* ref = q_symref_like(model);
  const int32_t degree = alg_var_degree(e, ref);
  int32_t result = 3;
  if (degree >= 1 && degree <= 10) {
    expression_node* p = alg_copy_rehashed(e);
    expression_node* zero = alg_make_node(0, ref->type);
    bool rest_divisible = true;
    for (int32_t j = 0; j <= degree && p != nullptr; ++j) {
      expression_node* c = alg_copy_rehashed(p);
      alg_substitute_var(alg_cell(c), ref, zero);
      alg_rehash_tree(c);
      q_normalise(c, feature);
      const int32_t r = q_divisible(c, d, context, feature, depth + 1, budget);
      expr_dispose(c);
      if (j == 0) {
        result = r;
      } else if (r != 2) {
        rest_divisible = false;
        break;
      }
      if (j < degree) {
        expression_node* next = alg_difference_in_symbol_normalised(p, ref, nullptr, feature);
        expr_dispose(p);
        p = next;
      }
    }
    expr_dispose(p);
    expr_dispose(zero);
    if (!rest_divisible) result = 3;
  }
  expr_dispose(ref);
  return result;
}

}  // namespace

int32_t algquery_divisibility(const expression_node* e, int32_t divisor, block_record* context, int32_t feature,
                              bool filter) {
  if (e == nullptr || divisor == 0) return 3;
  const int64_t d = divisor < 0 ? -static_cast<int64_t>(divisor) : divisor;
  expression_node* x = alg_copy_rehashed(e);
  algquery_reduce_expr(x, context, feature, filter);
  int32_t budget = q_divisibility_budget;
  const int32_t r = x == nullptr ? 3 : (d == 1 && q_integer_polynomial(x) ? 2 : q_divisible(x, d, context, feature, 0, budget));
  expr_dispose(x);
  return r;
}

expression_node* algquery_reduced_difference(const expression_node* e, int32_t symbol, block_record* context,
                                             int32_t feature, bool filter) {
  if (e == nullptr) return nullptr;
  const expression_node* model = q_find_ref(e, symbol);
  if (model == nullptr) return alg_make_node(0, e->type);
  expression_node* ref = q_symref_like(model);
  expression_node* d = alg_difference_in_symbol_normalised(e, ref, nullptr, feature);
  expr_dispose(ref);
  algquery_reduce_expr(d, context, feature, filter);
  return d;
}

sign_class_code algquery_sign_class(const expression_node* e, block_record* context, int32_t feature, bool filter) {
  const sign_class_code c = alg_sign_class(e, false);
  if (c != sign_undecided) return c;
  expression_node* copy = expr_copy(e);
  bool normalised = false;
  const sign_class_code r = algquery_range_sign_class(copy, normalised, context, feature, filter);
  expr_dispose(copy);
  return r;
}

sign_class_code algquery_compare_exprs(const expression_node* a, block_record* a_context, const expression_node* b,
                                       block_record* b_context, int32_t feature, bool filter) {
  expression_node* x = expr_copy(a);
  expression_node* y = expr_copy(b);
  bool xn = false, yn = false;
  const sign_class_code c = algquery_range_compare(x, xn, a_context, y, yn, b_context, feature, filter);
  expr_dispose(x);
  expr_dispose(y);
  return c;
}

sign_class_code algquery_range_sign_class(expression_node*& e, bool& normalised, block_record* context,
                                          int32_t feature, bool filter) {
  expression_node* none = nullptr;
  bool none_normalised = true;
  return algquery_range_compare(e, normalised, context, none, none_normalised, context, feature, filter);
}

void algquery_difference(expression_node*& d, bool& normalised, expression_node*& a, expression_node*& b,
                         int32_t feature) {
  normalised = true;
  if (b == nullptr) {
    d = a != nullptr ? a : alg_make_node(0, 11);
  } else if (a == nullptr) {
    d = alg_negate(b, feature);
  } else if (alg_is_integer_constant_value(b, 0)) {
    d = a;
    expr_dispose(b);
  } else if (alg_exprs_equal(a, b)) {
    d = alg_make_node(0, a->type);
    expr_dispose(a);
    expr_dispose(b);
  } else {
    d = q_make(op_add, a, alg_negate(b, feature));
    q_normalise(d, feature);
  }
  a = nullptr;
  b = nullptr;
}

sign_class_code algquery_range_compare(expression_node*& a, bool& a_normalised, block_record* a_context,
                                       expression_node*& b, bool& b_normalised, block_record* b_context,
                                       int32_t feature, bool filter) {
  block_record* common =
      a_context != nullptr && b_context != nullptr ? alg_common_loop(a_context, b_context) : nullptr;
  sign_class_code c = sign_undecided;
  if (algquery_quick_compare(c, a, b, common, feature, filter)) return c;
  const bool on = switch_block.assertions_on != 0;
  if (on) algquery_build_ranges(common, filter, true, a, b, nullptr, nullptr);
  expression_node* a2 = nullptr;
  expression_node* b2 = nullptr;
  if (a != nullptr) {
    if (!a_normalised) q_normalise(a, feature), a_normalised = true;
    a2 = alg_copy_rehashed(a);
    bool n2 = true;
    q_reduce_passes(a2, n2, common, feature, filter);
  }
  if (algquery_quick_compare(c, a2, b, common, feature, filter)) {
    expr_dispose(a2);
    if (on) algquery_release_ranges();
    return c;
  }
  if (b != nullptr) {
    if (!b_normalised) q_normalise(b, feature), b_normalised = true;
    b2 = alg_copy_rehashed(b);
    bool n2 = true;
    q_reduce_passes(b2, n2, common, feature, filter);
  }
  c = algquery_linear_compare(a2, b2, common, feature, filter);
  if (c != sign_undecided) {
    expr_dispose(a2);
    expr_dispose(b2);
    if (on) algquery_release_ranges();
    return c;
  }
  expression_node* d = nullptr;
  bool dn = true;
  algquery_difference(d, dn, a2, b2, feature);
  c = alg_sign_class(d, true);
  if (c == sign_undecided || c == 0) {
    int32_t level = -1;
    exclusion_cell* excluded = nullptr;
    while (true) {
      if (!dn) q_normalise(d, feature), dn = true;
      c = alg_sign_class(d, true);
      if (c != sign_undecided) break;
      if (d->type_of_operation == op_add || d->type_of_operation == op_subtract) {
        c = algquery_linear_compare(d, nullptr, common, feature, filter);
        if (c != sign_undecided) break;
      }
      if (common == nullptr) {
        c = sign_undecided;
        break;
      }
      if (algquery_substitution_pass(d, dn, level, 6, common, feature, filter, excluded)) continue;
      if (algquery_ci_bounds(d, dn, common, feature, filter)) continue;
      if (algquery_intrinsic_ranges(d, dn, common, feature, filter)) continue;
      if (algquery_substitution_pass(d, dn, level, 14, common, feature, filter, excluded)) continue;
      c = alg_sign_class(d, true);
      break;
    }
    algquery_free_exclusions(excluded);
  }
  expr_dispose(d);
  if (on) algquery_release_ranges();
  return c;
}

namespace {
// Range ends and quotients nested deeper than this are classed 6 (undetermined).
constexpr int32_t q_max_monotonicity_depth = 200;
monotonicity_class_code q_range_monotonicity(expression_node*& e, bool& normalised, block_record* context,
                                             const expression_node* variable, int32_t feature, bool filter);
}  // namespace

monotonicity_class_code algquery_range_monotonicity(expression_node*& e, bool& normalised, block_record* context,
                                                    const expression_node* variable, int32_t feature, bool filter) {
  if (st.monotonicity_depth >= q_max_monotonicity_depth) return mono_unknown;
  ++st.monotonicity_depth;
  const monotonicity_class_code m = q_range_monotonicity(e, normalised, context, variable, feature, filter);
  --st.monotonicity_depth;
  return m;
}

namespace {
monotonicity_class_code q_range_monotonicity(expression_node*& e, bool& normalised, block_record* context,
                                             const expression_node* variable, int32_t feature, bool filter) {
  if (!normalised) q_normalise(e, feature), normalised = true;
  const monotonicity_class_code m = alg_monotonicity(e, variable, 1);
  if (m != mono_unknown) return m;
  if (q_is_range(e)) {
    expression_node* lo = e->left.node();
    expression_node* hi = e->right.node();
    bool ln = normalised, hn = normalised;
    const monotonicity_class_code ml = algquery_range_monotonicity(lo, ln, context, variable, feature, filter);
    e->set_left_node(lo);
    if (ml == 0 || ml == mono_unknown) return ml;
    const monotonicity_class_code mh = algquery_range_monotonicity(hi, hn, context, variable, feature, filter);
    e->set_right_node(hi);
    return alg_join_monotonicity(ml, mh);
  }
  int32_t d = 0;
  if (e->type_of_operation == op_divide && alg_get_divisor_constant(e, d)) {
    expression_node* num = e->left.node();
    bool nn = normalised;
    const monotonicity_class_code mn = algquery_range_monotonicity(num, nn, context, variable, feature, filter);
    e->set_left_node(num);
    switch (mn) {
      case mono_nondecreasing:
      case mono_increasing:
        return d <= 0 ? mono_nonincreasing : mono_nondecreasing;
      case mono_nonincreasing:
      case mono_decreasing:
        return d > 0 ? mono_nonincreasing : mono_nondecreasing;
      case mono_invariant:
        return mono_invariant;
      default:
        return mono_unknown;
    }
  }
  const int32_t degree = alg_var_degree(e, variable);
  if (degree < 1 || degree > 10) return mono_unknown;
  expression_node* diff = nullptr;
  if (q_is_ref(variable->type_of_operation))
    diff = alg_difference_in_symbol(e, variable, nullptr, alg_context_default);
  else if (variable->type_of_operation == op_loop_index)
    diff = alg_difference_in_iteration(e, variable->left.block(), alg_context_default);
  else
    return 0;
  q_normalise(diff, feature);
  sign_class_code c = sign_undecided;
  if (alg_var_degree(diff, variable) < degree) {
    bool dn = true;
    c = algquery_range_sign_class(diff, dn, context, feature, filter);
  }
  expr_dispose(diff);
  return alg_map_class_code(c);
}
}  // namespace

monotonicity_class_code algquery_monotonicity_in_symbol(const expression_node* e, block_record* context,
                                                        int32_t symbol, int32_t feature, bool filter) {
  const expression_node* model = q_find_ref(e, symbol);
  if (model == nullptr) return mono_invariant;
  expression_node* copy = expr_copy(e);
  expression_node* ref = q_symref_like(model);
  bool normalised = false;
  const monotonicity_class_code m = algquery_range_monotonicity(copy, normalised, context, ref, feature, filter);
  expr_dispose(copy);
  expr_dispose(ref);
  return m;
}

monotonicity_class_code algquery_update_class(const expression_node* e, int32_t symbol, block_record* block) {
  expression_node* ref = expr_make_symref_typed(symbol, op_ref_use, e != nullptr ? e->type : 11, expr_shape_scalar);
  const expression_node* model = q_find_ref(e, symbol);
  if (model != nullptr) {
    expr_dispose(ref);
    ref = q_symref_like(model);
  }
  alg_hash_expr(ref);
  const sign_class_code c = algquery_compare_exprs(e, block, ref, block, alg_context_default, false);
  expr_dispose(ref);
  return alg_map_class_code(c);
}

// ---- conditions over a loop index ----

bool algquery_rewrite_condition(expression_node*& cond, block_record* context, int32_t symbol,
                                const expression_node* first, const expression_node* second, int32_t feature,
                                bool filter) {
  return q_rewrite(cond, context, symbol, first, second, feature, filter, false);
}
bool algquery_rewrite_negated_condition(expression_node*& cond, block_record* context, int32_t symbol,
                                        const expression_node* first, const expression_node* second,
                                        int32_t feature, bool filter) {
  return q_rewrite(cond, context, symbol, first, second, feature, filter, true);
}
bool algquery_minimum_over_range(expression_node*& e, block_record* context, int32_t symbol,
                                 const expression_node* first, const expression_node* second, int32_t feature,
                                 bool filter) {
  return q_extreme(e, context, symbol, first, second, feature, filter, false);
}
bool algquery_maximum_over_range(expression_node*& e, block_record* context, int32_t symbol,
                                 const expression_node* first, const expression_node* second, int32_t feature,
                                 bool filter) {
  return q_extreme(e, context, symbol, first, second, feature, filter, true);
}

}  // namespace lor
