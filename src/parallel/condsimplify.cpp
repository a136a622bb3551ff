/*
 * Simplifies a chain of && or || terms by merging comparisons of one expression with constants, so
 * x > 3 && x > 7 becomes x > 7. cond_simplify_walk works from the operands up and gives the
 * topmost node of each chain it reaches to simplify_chain. There collect sorts the terms into
 * groups of tests and a leftover chain, merge_adjacent joins neighbouring integer tests, and
 * build_result writes a new tree and disposes of the input. One module state serves these steps,
 * so one chain must be finished before the next begins.
 */
#include "parallel/condsimplify.hpp"

#include <climits>
#include <vector>

#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/logical_model.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "symbolic/algebra_base.hpp"

namespace lor {
namespace {

// In a table cell, D means that the two tests settle the whole chain (true for ||, false for &&).
constexpr int8_t D = condsimp_decided;
// N means that no single test replaces the two, so both stay: x > 1 && x < 5.
constexpr int8_t N = condsimp_none;

// Operator indices: 0 <, 1 <=, 2 ==, 3 !=, 4 >, 5 >=.
const condsimp_tables tables = {
    // same constant, logical-or
    {{0, 1, 1, 3, 3, D}, {1, 1, 1, D, D, D}, {1, 1, 2, D, 5, 5}, {3, D, D, 3, 3, D}, {3, D, 5, 3, 4, 5}, {D, D, 5, D, 5, 5}},
    // same constant, logical-and
    {{0, 0, D, 0, D, D}, {0, 1, 2, 0, D, 2}, {D, 2, 2, D, D, 2}, {0, 0, D, 3, 4, 4}, {D, D, D, 4, 4, 4}, {D, 2, 2, 4, 4, 5}},
    // different constants, logical-or
    {{0, 1, N, 3, N, N}, {0, 1, N, 3, N, N}, {0, 1, N, 3, N, N}, {D, D, 3, D, 3, 3}, {D, D, 4, D, 4, 4}, {D, D, 5, D, 5, 5}},
    // different constants, logical-and
    {{0, 0, D, 0, D, D}, {1, 1, D, 1, D, D}, {2, 2, D, 2, D, D}, {N, N, 2, N, 4, 5}, {N, N, 2, N, 4, 5}, {N, N, 2, N, 4, 5}},
    {1, 1, 0, 1, 0, 0},
    {0, 0, 1, 0, 1, 1},
    {4, 5, 2, 3, 0, 1},
};

// Holds only while the six relational operators are numbered consecutively from op_lt in the order
// of the tables; collect's range check relies on the same numbering.
int8_t index_of(int32_t op) { return static_cast<int8_t>(op - op_lt); }
int32_t op_of(int8_t index) { return op_lt + index; }
enum : int8_t { t_lt = 0, t_le = 1, t_eq = 2, t_ne = 3, t_gt = 4, t_ge = 5 };

// How a group orders its constants: as the signed values, as unsigned int values, or as unsigned
// long values (the negative int constants above every non-negative one, in their own order).
enum class order_kind { signed_values, unsigned_int, unsigned_long };

// One comparison of a group's expression with a constant, the expression always standing on the
// left.
struct cond_test {
  int8_t op = 0;
  int64_t value = 0;  // the constant in the group's order
};

// The tests of one compared expression under one constant order. The expression is borrowed from
// the input tree, so the group must not be used once the input is disposed of.
struct cond_group {
  int32_t key = 0;
  expression_node* expression = nullptr;  // a node of the input
  // Tests with different constants are combined only for integral expressions, since the merging
  // of neighbours counts on there being no value between 4 and 5.
  bool integral = false;
  bool floating = false;
  order_kind order = order_kind::signed_values;
  // merge_adjacent and the search for runs in build_result look only at neighbours, so each
  // insertion or change of a constant must keep this order.
  std::vector<cond_test> tests;  // ascending
};

// Working state shared by the helpers. Operands are simplified before their parent chain starts,
// so no two chains use it at once.
struct condsimp_state {
  bool initialised = false;
  // One call.
  int32_t connective = op_or;
  // The truth value that a constant term may have without affecting the chain: false for ||, true
  // for &&. The opposite value decides the chain.
  int32_t neutral = truth_false;
  // Once set, the result is a constant whatever the remaining terms are: true for ||, false for
  // &&.
  bool decided = false;
  std::vector<cond_group> groups;  // newest first: a new group goes to the front
  // Terms that are no usable comparison, linked into one chain in their input order. The terms
  // still belong to the input tree.
  expression_node* leftover = nullptr;
  // The connective nodes made for the leftover chain. They are no part of the input, so they have
  // to be freed separately.
  std::vector<expression_node*> leftover_joins;
};
condsimp_state st;

bool is_or() { return st.connective == op_or; }
// Indexed by the new and the existing operator on one constant. For ||, < with == gives cell
// [0][2] = 1, so x < 5 || x == 5 becomes x <= 5.
const int8_t (&same_table())[6][6] { return is_or() ? tables.same_or : tables.same_and; }
// Indexed by the operator on the lower constant, then the one on the higher constant; swapping
// them gives wrong results, as x < 1 && x > 5 is decided while x > 1 && x < 5 is not.
const int8_t (&diff_table())[6][6] { return is_or() ? tables.diff_or : tables.diff_and; }
// Indexed by the operator on the higher constant: nonzero when the merged test takes the higher
// constant, zero when it takes the lower.
const int8_t* keeps_row() { return is_or() ? tables.keeps_or : tables.keeps_and; }

// Maps -1 to 4294967295 as unsigned int and to 8589934591 as unsigned long. In the unsigned long
// order negative constants start at 6442450944, far above 2147483647, so tests on the two sides
// never look adjacent.
int64_t to_order(int32_t c, order_kind k) {
  switch (k) {
    case order_kind::unsigned_int: return static_cast<int64_t>(static_cast<uint32_t>(c));
    case order_kind::unsigned_long: return c >= 0 ? c : (int64_t{1} << 33) + c;
    default: return c;
  }
}
// The inverse of to_order, for writing a constant back as an int: under unsigned_long, 8589934591
// exceeds INT32_MAX and gives -1 again.
int32_t from_order(int64_t v, order_kind k) {
  switch (k) {
    case order_kind::unsigned_int: return static_cast<int32_t>(static_cast<uint32_t>(v));
    case order_kind::unsigned_long: return v <= INT32_MAX ? static_cast<int32_t>(v) : static_cast<int32_t>(v - (int64_t{1} << 33));
    default: return static_cast<int32_t>(v);
  }
}

// A cheap key to rule out most unequal expressions before the full match. Different expressions
// may share a key, so equal keys prove nothing by themselves.
int32_t expr_key(const expression_node* e) {
  const int32_t op = e->type_of_operation;
  if (op == op_ref_use) return e->right_value();
  int32_t key = op;
  if (op_has_left(op) && e->left_node() != nullptr) key += 7 * e->left_node()->type_of_operation;
  if (op_has_right(op) && e->right_node() != nullptr) key += 13 * e->right_node()->type_of_operation;
  return key;
}

// The comparison type's kind and signedness, or -1 without C types.
int32_t compare_form(const c_type_node* t) {
  if (t == nullptr) return -1;
  return t->kind * 2 + ((t->qualifiers & ctype_qualifier_unsigned) != 0 ? 1 : 0);
}

// Whether the unit's roundoff level is at least 2; without a root block the answer is the cautious
// one.
bool roundoff_folds_floating() {
  const block_record* root = current_unit_globals.root_block;
  if (root == nullptr) return false;
  return ((root->feature_flags & feature_roundoff_levels) >> feature_roundoff_shift) >= 2;
}

// Whether a term may be evaluated in any order: no call, store, read through a pointer or a
// subscript, division or volatile read.
bool reorder_safe(const expression_node* root) {
  // An explicit stack replaces recursion. The flag travels down with each operand, because a
  // subscript below an address-of only computes an address.
  std::vector<std::pair<const expression_node*, bool>> pending;  // (node, under an address-of)
  if (root != nullptr) pending.emplace_back(root, false);
  while (!pending.empty()) {
    auto [e, address] = pending.back();
    pending.pop_back();
    const int32_t op = e->type_of_operation;
    switch (op) {
      case op_ref_use: case op_ref_read: {
        const int32_t s = e->right_value();
        if (s < 1 || s > sym_count()) return false;
        const symbol_record* r = sym_fetch(s);
        if ((r->flags & flag_volatile) != 0 || (r->flags2 & flags2_volatile_like) != 0) return false;
        continue;
      }
      case op_constant: continue;
      case op_subscript: case op_member:
        // A subscript that reads memory may depend on an earlier term: in i < n && a[i] > 0 the
        // read must not come before the test of i.
        if (!address && op == op_subscript) return false;
        break;
      case op_address: address = true; break;
      case op_cast: case op_unary_plus: case op_negate: case op_complement: case op_add: case op_subtract:
      case op_multiply: case op_left_shift: case op_right_shift: case op_bit_and: case op_bit_or: case op_bit_xor:
      case op_lt: case op_le: case op_eq: case op_ne: case op_gt: case op_ge: case op_not: case op_and: case op_or:
      case op_paren: case op_pointer_valued: case op_typed_like_operand: case op_pointer_valued2:
      case op_default_int_unary: case op_default_int_unary2: case op_transparent_typed: case op_question:
      case op_colon: case op_list:
        break;
      // An operator not listed above makes the term unsafe, so a new operator has to be admitted
      // explicitly.
      default: return false;
    }
    if (op == op_member) {
      // A member of a variable; through a pointer it is a read the guard may protect.
      const expression_node* base = e->left_node();
      if (base == nullptr || !op_is_reference(base->type_of_operation)) return false;
      continue;
    }
    if (op_has_left(op) && e->left_node() != nullptr) pending.emplace_back(e->left_node(), address);
    if (op_has_right(op) && e->right_node() != nullptr) pending.emplace_back(e->right_node(), address);
  }
  return true;
}

// Links the term itself, not a copy, below a new join node, so one node has two parents until
// free_leftover_joins cuts the joins loose.
void add_leftover(expression_node* n) {
  if (st.leftover == nullptr) {
    st.leftover = n;
    return;
  }
  expression_node* join = expr_make_op(st.leftover, st.connective, n);
  join->type = type_logical;
  st.leftover_joins.push_back(join);
  st.leftover = join;
}

// A neutral constant is dropped and the opposite one decides the chain: x || 0 leaves x, x || 1 is
// true. A constant of undecided truth stays as an ordinary term.
void constant_term(expression_node* n, int32_t value, int32_t type) {
  const int32_t truth = logical_truth_of_value(value, type);
  if (truth == truth_undecided)
    add_leftover(n);
  else if (truth != st.neutral)
    st.decided = true;
}

// Moves a test whose constant has changed to its new place, behind tests with an equal constant.
void resort(cond_group& g, std::size_t at) {
  const cond_test t = g.tests[at];
  g.tests.erase(g.tests.begin() + static_cast<std::ptrdiff_t>(at));
  std::size_t place = 0;
  while (place < g.tests.size() && g.tests[place].value <= t.value) ++place;
  g.tests.insert(g.tests.begin() + static_cast<std::ptrdiff_t>(place), t);
}

// Files the test under its expression and merges it with the first existing test that the tables
// can combine it with; if there is none, it is inserted in ascending place. Operator r applies
// with the expression on the left.
void add_test(expression_node* e, int8_t r, int32_t constant, order_kind order) {
  const int32_t key = expr_key(e);
  cond_group* g = nullptr;
  // The order must match too: the same expression compared as signed and as unsigned ranks -1
  // differently, so such tests cannot share a group.
  for (cond_group& h : st.groups)
    if (h.key == key && expr_match(h.expression, e, false, false, false, false, false, false) == 0 &&
        h.order == order) {
      g = &h;
      break;
    }
  const int64_t c = to_order(constant, order);
  if (g == nullptr) {
    cond_group made;
    made.key = key;
    made.expression = e;
    made.integral = e->type >= type_integer_default && e->type <= type_long_long;
    made.floating = e->type >= type_float && e->type <= type_complex_long_double;
    made.order = order;
    made.tests.push_back(cond_test{r, c});
    st.groups.insert(st.groups.begin(), std::move(made));
    return;
  }
  // With a NaN both x < 1 and x >= 1 are false, yet the table decides their || as true, so
  // floating tests are merged only when the roundoff level allows it.
  const bool merges = !g->floating || roundoff_folds_floating();
  for (std::size_t i = 0; merges && i < g->tests.size(); ++i) {
    cond_test& t = g->tests[i];
    if (t.value == c) {
      const int8_t cell = same_table()[r][t.op];
      if (cell == condsimp_decided)
        st.decided = true;
      else
        t.op = cell;
      return;
    }
    // For other types only tests on the same constant are combined.
    if (!g->integral) continue;
    const bool new_is_lower = c < t.value;
    const int8_t lower = new_is_lower ? r : t.op;
    const int8_t higher = new_is_lower ? t.op : r;
    const int8_t cell = diff_table()[lower][higher];
    if (cell == condsimp_none) continue;
    if (cell == condsimp_decided) {
      st.decided = true;
      return;
    }
    const bool keep_higher = keeps_row()[higher] != 0;
    t.op = cell;
    // The equality picks between the two constants. For x > 3 && x > 7 the new 7 is higher and
    // keeps_and[4] is 1, so true differs from false and c = 7 is taken, giving x > 7.
    t.value = keep_higher == new_is_lower ? t.value : c;
    // The constant may have passed its neighbours. The reference t must not be used after this
    // call, which shifts the vector's elements.
    resort(*g, i);
    return;
  }
  std::size_t place = 0;
  while (place < g->tests.size() && g->tests[place].value <= c) ++place;
  g->tests.insert(g->tests.begin() + static_cast<std::ptrdiff_t>(place), cond_test{r, c});
}

// The order of the tests of the relation's compared expression; false when the relation does not
// compare in the type a test with a plain int constant would (u < 5L compares as long, u < 5 as
// unsigned int), so that the test is kept as it stands.
bool test_order(const expression_node* compared, const expression_node* constant, order_kind& order) {
  // The smallest int as a constant node prints as a long literal: C compares it as a long.
  if (constant->type_of_operation == op_constant && constant->left_value() == INT32_MIN &&
      !(constant->type >= type_float && constant->type <= type_complex_long_double))
    return false;
  expression_node* plain = expr_make_int_constant(0);
  const c_type_node* own = alg_relation_ctype(compared, constant);
  const c_type_node* with_int = alg_relation_ctype(compared, plain);
  const bool same = compare_form(own) == compare_form(with_int);
  const bool is_unsigned = alg_relation_unsigned(compared, plain);
  expr_dispose(plain);
  if (!same) return false;
  order = !is_unsigned ? order_kind::signed_values
          : with_int->kind == ctype_int ? order_kind::unsigned_int
                                        : order_kind::unsigned_long;
  return true;
}

// Flattens nested nodes of the same connective, also through parentheses, and gives each term to a
// group, the leftovers or the constant handling. It stops as soon as the chain is decided.
void collect(expression_node* n) {
  if (st.decided || n == nullptr) return;
  const int32_t op = n->type_of_operation;
  if (op == op_ref_use && n->right_value() >= 1 && n->right_value() <= sym_count()) {
    const symbol_record* r = sym_fetch(n->right_value());
    if (r->symbol_class == sym_class_constant && (r->flags & flag_value_known) != 0) {
      constant_term(n, r->value, r->type);
      return;
    }
  }
  if (op == op_constant) {
    constant_term(n, n->left_value(), n->type);
    return;
  }
  if (op >= op_lt && op <= op_ge) {
    int32_t value = 0;
    order_kind order = order_kind::signed_values;
    expression_node* l = n->left_node();
    expression_node* r = n->right_node();
    if (l != nullptr && r != nullptr) {
      if (expr_constant_value(r, value, 0x7ffff)) {
        if (test_order(l, r, order)) return add_test(l, index_of(op), value, order);
      } else if (expr_constant_value(l, value, 0x7ffff)) {
        // With the constant on the left the operator is mirrored: 5 < x is filed as x > 5.
        if (test_order(r, l, order)) return add_test(r, tables.mirror[index_of(op)], value, order);
      }
    }
    add_leftover(n);
    return;
  }
  if (op == st.connective) {
    collect(n->left_node());
    collect(n->right_node());
    return;
  }
  if (op == op_paren && n->right_node() != nullptr && n->right_node()->type_of_operation == st.connective) {
    collect(n->right_node());
    return;
  }
  add_leftover(n);
}

// Joins neighbouring tests that the tables leave apart because only the distance between their
// constants makes them one. Valid for integral groups alone, whose tests must be in ascending
// order.
void merge_adjacent(cond_group& g) {
  std::vector<cond_test>& t = g.tests;
  for (std::size_t i = 0; i + 1 < t.size() && !st.decided; ++i) {
    const cond_test a = t[i];
    const cond_test u = t[i + 1];
    const int64_t gap = u.value - a.value;
    bool merged = true;
    cond_test result = a;
    if (is_or()) {
      // No integer lies strictly between constants one apart, so x < 5 || x >= 6 misses only 5 and
      // becomes x != 5. With a gap of 2, x <= 4 || x >= 6 misses the value between them, a.value +
      // 1 = 5.
      if (gap == 1 && a.op == t_lt && u.op == t_ge) result = {t_ne, a.value};
      else if (gap == 1 && a.op == t_le && u.op == t_eq) result = {t_le, u.value};
      else if (gap == 1 && a.op == t_le && u.op == t_gt) result = {t_ne, u.value};
      else if (gap == 1 && a.op == t_le && u.op == t_ge) st.decided = true;
      else if (gap == 1 && a.op == t_eq && u.op == t_ge) result = {t_ge, a.value};
      else if (gap == 2 && a.op == t_le && u.op == t_ge) result = {t_ne, a.value + 1};
      else merged = false;
    } else {
      // Under && the pair leaves at most one value in the gap cases: x > 4 && x < 6 is x == 5,
      // while x > 4 && x < 5 holds for no integer and decides the chain.
      if (gap == 1 && a.op == t_ne && u.op == t_lt) result = {t_lt, a.value};
      else if (gap == 1 && a.op == t_gt && u.op == t_lt) st.decided = true;
      else if (gap == 1 && a.op == t_ge && u.op == t_lt) result = {t_eq, a.value};
      else if (gap == 1 && a.op == t_gt && u.op == t_le) result = {t_eq, u.value};
      else if (gap == 2 && a.op == t_gt && u.op == t_lt) result = {t_eq, a.value + 1};
      else merged = false;
    }
    if (!merged || st.decided) continue;
    t[i] = result;
    t.erase(t.begin() + static_cast<std::ptrdiff_t>(i + 1));
  }
}

// Appends a term on the right; an empty result simply becomes the term, so the first term needs no
// special case in the callers.
expression_node* join(expression_node* result, expression_node* term, int32_t connective) {
  if (result == nullptr) return term;
  expression_node* j = expr_make_op(result, connective, term);
  j->type = type_logical;
  return j;
}

// An int constant as C reads its printed form: the smallest int prints as a long literal, so it is
// written as -2147483647 - 1.
expression_node* int_constant(int32_t value) {
  if (value != INT32_MIN) return expr_make_int_constant(value);
  return expr_make_op(expr_make_int_constant(-INT32_MAX), op_subtract, expr_make_int_constant(1));
}

// Copies the expression, because the group's node goes away with the input and may be needed for
// several tests.
expression_node* emit_test(const cond_group& g, int8_t op, int64_t value) {
  return expr_make_op(expr_copy(g.expression), op_of(op), int_constant(from_order(value, g.order)));
}

// Writes a run of equalities lo to hi. 3, 4, 5 has hi - lo = 2 and becomes x >= 3 && x <= 5; a run
// of two values stays as two equalities, since a range would save nothing.
expression_node* emit_range(expression_node* result, const cond_group& g, int64_t lo, int64_t hi) {
  if (hi - lo >= 2) {
    expression_node* low = emit_test(g, t_ge, lo);
    expression_node* high = emit_test(g, t_le, hi);
    low->type = high->type = type_logical;
    expression_node* range = expr_make_op(low, op_and, high);
    range->type = type_logical;
    return join(result, range, op_or);
  }
  result = join(result, emit_test(g, t_eq, lo), op_or);
  if (hi != lo) result = join(result, emit_test(g, t_eq, hi), op_or);
  return result;
}

// The operands are cleared first because they belong to the input tree and must outlive the joins.
void free_leftover_joins() {
  for (expression_node* j : st.leftover_joins) {
    j->left.clear();
    j->right.clear();
    expr_free_node(j);
  }
  st.leftover_joins.clear();
  st.leftover = nullptr;
}

// Consumes the input and returns a tree of its own. Leftover terms come first, then the groups,
// newest first, so the terms may change their order.
expression_node* build_result(expression_node* input) {
  if (st.decided) {
    free_leftover_joins();
    expr_dispose(input);
    return is_or() ? logical_make_true() : logical_make_false();
  }
  // All terms were neutral constants, so the chain has the neutral value itself: false for ||,
  // true for &&.
  if (st.groups.empty() && st.leftover == nullptr) {
    expr_dispose(input);
    return is_or() ? logical_make_false() : logical_make_true();
  }
  // The copy has to be made before the joins are freed and the input is disposed of, as the
  // leftover chain consists of both.
  expression_node* result = st.leftover != nullptr ? expr_copy(st.leftover) : nullptr;
  for (const cond_group& g : st.groups) {
    bool open = false;
    int64_t lo = 0, hi = 0;
    for (const cond_test& t : g.tests) {
      // Only equalities under || can form a range. Since the tests ascend, consecutive constants
      // stand next to each other, and any other test ends the run.
      const bool runs = is_or() && g.integral && t.op == t_eq;
      if (open && runs && t.value == hi + 1) {
        hi = t.value;
        continue;
      }
      if (open) {
        result = emit_range(result, g, lo, hi);
        open = false;
      }
      if (runs) {
        open = true;
        lo = hi = t.value;
        continue;
      }
      result = join(result, emit_test(g, t.op, t.value), st.connective);
    }
    // A run that reaches the last test has not been written by the loop.
    if (open) result = emit_range(result, g, lo, hi);
  }
  // From here on the leftover terms and group expressions are no longer needed; everything in the
  // result is a copy or a new node.
  free_leftover_joins();
  expr_dispose(input);
  return result;
}

// Every term of the chain must qualify, because even a term that is not merged can end up before
// one that used to guard it.
bool chain_reorder_safe(const expression_node* n, int32_t connective) {
  if (n == nullptr) return true;
  if (n->type_of_operation == connective)
    return chain_reorder_safe(n->left_node(), connective) && chain_reorder_safe(n->right_node(), connective);
  return reorder_safe(n);
}

// On an unsafe chain the input comes back untouched; otherwise it is disposed of, so a caller must
// go on with the returned pointer only.
expression_node* simplify_chain(expression_node* e, int32_t connective) {
  if (e == nullptr) return nullptr;
  if (!st.initialised) condsimp_init();
  if (!chain_reorder_safe(e, connective)) return e;
  st.connective = connective;
  st.neutral = connective == op_or ? truth_false : truth_true;
  st.decided = false;
  st.groups.clear();
  st.leftover = nullptr;
  st.leftover_joins.clear();
  collect(e);
  // Runs after collect has seen all terms, when each group's tests are complete and sorted.
  for (cond_group& g : st.groups)
    if (g.integral && !st.decided) merge_adjacent(g);
  expression_node* result = build_result(e);
  st.groups.clear();
  return result;
}

}  // namespace

const condsimp_tables& condsimp_table_data() { return tables; }

void condsimp_init() {
  st = condsimp_state{};
  st.initialised = true;
}
bool condsimp_initialised() { return st.initialised; }
void condsimp_clear_initialised() { st.initialised = false; }

// Only a root that is itself && or || is worked on; an expression with another root is returned as
// it is, even if it contains such chains.
expression_node* cond_simplify(expression_node* e) {
  if (e == nullptr) return nullptr;
  if (e->type_of_operation == op_and) return cond_simplify_walk(e, op_and);
  if (e->type_of_operation == op_or) return cond_simplify_walk(e, op_or);
  return e;
}

expression_node* cond_simplify_walk(expression_node* e, int32_t connective) {
  if (e == nullptr) return nullptr;
  const int32_t op = e->type_of_operation;
  if (op != connective) {
    // A node of another operator passes the same connective down. In (a && b) && c the inner && is
    // visited while looking for ||, so it is not simplified by itself but flattened by collect as
    // part of the outer chain.
    if (op_has_left(op) && e->left_node() != nullptr) e->set_left_node(cond_simplify_walk(e->left_node(), connective));
    if (op_has_right(op) && e->right_node() != nullptr)
      e->set_right_node(cond_simplify_walk(e->right_node(), connective));
    return e;
  }
  const int32_t other = connective == op_or ? op_and : op_or;
  // Operands are searched for the other connective and replaced first, so the chain is collected
  // from already simplified terms.
  e->set_left_node(cond_simplify_walk(e->left_node(), other));
  e->set_right_node(cond_simplify_walk(e->right_node(), other));
  return connective == op_or ? cond_simplify_or(e) : cond_simplify_and(e);
}

expression_node* cond_simplify_or(expression_node* e) { return simplify_chain(e, op_or); }
expression_node* cond_simplify_and(expression_node* e) { return simplify_chain(e, op_and); }

}  // namespace lor
