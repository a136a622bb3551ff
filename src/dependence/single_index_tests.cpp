/*
 * Narrows the direction bits (less, equal, greater) of a reference pair whose subscripts vary with
 * a single loop index. dep_bounds_test places an invariant subscript against the first and last
 * value of a varying one, and dep_single_index_test tries the trip-multiple rules and then passes
 * subscripts like A(i)+c to indexarray_test. Relations come from the oracle and pass between the
 * helpers as relational operator codes, 0 meaning nothing known. Where a form or bound cannot be
 * analysed, the tests return and leave the directions as they stood. The helpers read the oracle's
 * query block from shared module state, so it must be set before they are called.
 */
#include "dependence/single_index_tests.hpp"

#include "dependence/arc_builder.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/index_expressions.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "dependence/pair_tests.hpp"
#include "dependence/reference_atoms.hpp"
#include "dependence/trip_multiples.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "symbolic/oracle.hpp"
#include "symbolic/questions.hpp"

namespace lor {
namespace {

// Shared by the relation helpers: query_block is the place in the program for which oracle answers
// must hold. Null stands for the region of the current arcs.
struct single_index_tests_state {
  bool initialised = false;
  block_record* query_block = nullptr;
};
single_index_tests_state st;

// Either switch alone makes indexarray_test open a question nest around its oracle queries.
bool questions_on() { return switch_block.question_switch != 0 || switch_block.two_version_switch != 0; }

block_record* query_block() { return st.query_block != nullptr ? st.query_block : dep_arcs().region; }

// An oracle answer outside the six relations counts as nothing known.
int32_t known(int32_t relation) { return op_is_relational(relation) ? relation : 0; }

// Exchanges the operands, which is not negation: X < Y becomes Y > X. Equality, inequality and 0
// read the same from both sides and pass through.
int32_t reversed(int32_t relation) {
  switch (relation) {
    case op_lt: return op_gt;
    case op_le: return op_ge;
    case op_gt: return op_lt;
    case op_ge: return op_le;
    default: return relation;
  }
}

int32_t compare_constants(int64_t a, int64_t b) { return a < b ? op_lt : a == b ? op_eq : op_gt; }

// C++ division truncates toward zero, so an inexact quotient of operands with unlike signs is
// lowered by one: -5 / 2 gives -2, and the result is -3. b must not be 0.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The relation of the symbols' relation r combined with the constants: a + X against b + Y where
// X r Y.
int32_t combine(int32_t r, int64_t a, int64_t b) {
  // The column tells whether the constants help the relation: for X <= Y with a = 1 and b = 3, 1 +
  // X <= 1 + Y < 3 + Y, so column 0 gives op_lt. With a = 3 and b = 1 they pull the other way and
  // the entry is 0.
  const int column = b > a ? 0 : b == a ? 1 : 2;
  // Indexed by r - op_lt, so the rows must stay in the order of the relational operator codes.
  static constexpr int32_t table[6][3] = {
      {op_lt, op_lt, 0},      // X < Y
      {op_lt, op_le, 0},      // X <= Y
      {op_lt, op_eq, op_gt},  // X == Y
      {0, op_ne, 0},          // X != Y
      {0, op_gt, op_gt},      // X > Y
      {0, op_ge, op_gt},      // X >= Y
  };
  if (!op_is_relational(r)) return 0;
  return table[r - op_lt][column];
}

// Without a symbol or a trip-loop part, the entry's value is its constant alone.
bool is_constant_entry(const subscript_forms_entry& e) { return e.symbol_count == 0 && e.trip_loop == nullptr; }

// The value of an invariant term: an absent term is 0; false when it is not a constant.
bool term_constant(const Index_Expression* t, int32_t& value) {
  value = 0;
  if (t == nullptr) return true;
  return indexexpr_constant_value(t, value);
}

}  // namespace

void single_index_tests_module_init() { st = single_index_tests_state{true, nullptr}; }
void single_index_tests_set_query_block(block_record* block) { st.query_block = block; }

// Answers how k*s stands to d, though the oracle only compares s with a constant. For k = 2 and d
// = 5 it asks about s against 2 and 3: s < 2 gives op_lt, while s == 2 gets two different answers
// and so yields 0.
int32_t bounds_scaled_relation(int32_t s, int32_t k, int32_t d) {
  if (k == 0) return 0;
  // The two integers around d / k: k*s against d follows s against them when both agree. (Floor
  // and ceiling, not truncation: for a negative d truncation would take the wrong neighbour.)
  const int64_t q1 = floor_div(d, k);
  const int64_t q2 = -floor_div(-int64_t{d}, k);
  // The quotient can leave the 32-bit range: d = INT32_MIN with k = -1 gives 2147483648.
  if (q1 < INT32_MIN || q2 > INT32_MAX) return 0;
  const int32_t r1 = known(oracle_whatrel_const(s, static_cast<int32_t>(q1), query_block()));
  // When k divides d both neighbours are the same number and one question settles it; this is the
  // only way an op_eq can come back.
  if (q2 != q1 && known(oracle_whatrel_const(s, static_cast<int32_t>(q2), query_block())) != r1) return 0;
  // Dividing by a negative k turned the inequality round, so the answer is turned back.
  return k < 0 ? reversed(r1) : r1;
}

// Relation of a + k1*s1 to b + k2*s2. A symbol counts only when its multiplier is not 0.
int32_t bounds_relation(int32_t a, int32_t k1, int32_t s1, int32_t b, int32_t k2, int32_t s2) {
  // Identical symbol terms cancel, so n + 2 against n + 5 needs no oracle.
  if ((k1 == 0 && k2 == 0) || (k1 == k2 && s1 == s2)) return compare_constants(a, b);
  if (k1 == 0) {
    const int64_t d = int64_t{a} - b;
    if (d < INT32_MIN || d > INT32_MAX) return 0;
    // The helper answers k2*s2 against a - b, with the symbol on the left; the caller wants the
    // constant side first, hence the reversal.
    return reversed(bounds_scaled_relation(s2, k2, static_cast<int32_t>(d)));
  }
  if (k2 == 0) {
    const int64_t d = int64_t{b} - a;
    if (d < INT32_MIN || d > INT32_MAX) return 0;
    return bounds_scaled_relation(s1, k1, static_cast<int32_t>(d));
  }
  // Unequal multipliers such as 2n against 3n are not resolved. With equal ones the size drops out
  // and only the sign matters: -2*s1 stands to -2*s2 as s2 stands to s1.
  if (k1 != k2) return 0;
  const int32_t r = k1 > 0 ? known(oracle_whatrel_pair(s1, s2, query_block()))
                           : known(oracle_whatrel_pair(s2, s1, query_block()));
  if (a == b) return r;
  return combine(r, a, b);
}

// p is the invariant subscript and x + q the varying one, with x the index term; varying_is_second
// tells which reference of the pair varies.
void dep_bounds_test(const subscript_forms_entry& p, const subscript_forms_entry& q, const subscript_forms_entry& x,
                     std::uint32_t& directions, block_record* loop, bool varying_is_second) {
  const loop_bound_record* facts = loop_bound_record_of(loop);
  if (facts == nullptr) return;
  const bool counter = (x.flags & subscript_forms_entry_counter) != 0;
  int64_t step = 1;
  // A counter needs no step. Otherwise the step must be a known constant, since its sign decides
  // which bound is the smaller value.
  if (!counter) {
    const subscript_form& f = facts->step;
    if ((f.flags & subscript_forms_analysable) == 0 || f.highest != 0 || !is_constant_entry(f.entries[0])) return;
    step = f.entries[0].constant;
  }
  // Only an index with coefficient 1 and a plain constant added to it is handled, so the range of
  // the subscript is the index range shifted by q.constant.
  if (x.constant != 1 || x.symbol_count != 0 || x.trip_loop != nullptr) return;
  if (q.symbol_count != 0) return;
  // The first and last values of the index: constant, count, symbol. A bound with a term that is
  // not linear (a division, a call) has only its other parts in the form: it tells nothing.
  struct value { int64_t c; int32_t k; int32_t s; };
  value first{}, last{};
  // Reduces a bound to constant, count and symbol: 2n + 3 becomes {3, 2, n}.
  const auto of_form = [](const subscript_form& f, value& v) {
    if ((f.flags & subscript_forms_analysable) == 0 || f.highest != 0 || f.entries[0].trip_loop != nullptr) return false;
    v = value{f.entries[0].constant, f.entries[0].symbol_count, f.entries[0].symbol};
    return true;
  };
  if (counter) {
    if (!of_form(facts->trip, last)) return;
    // A counter runs from 0 to the trip count less one: ten trips give 0 to 9.
    last.c -= 1;
    first = value{0, 0, 0};
  } else {
    if (!of_form(facts->lower, first) || !of_form(facts->upper, last)) return;
    // For an index going down from 10 to 1 the swap makes first 1 and last 10, so the comparisons
    // below see an ascending range.
    if (step < 1) std::swap(first, last);
  }
  const int64_t f_c = first.c + q.constant;
  const int64_t l_c = last.c + q.constant;
  if (f_c < INT32_MIN || f_c > INT32_MAX || l_c < INT32_MIN || l_c > INT32_MAX) return;
  // The relations must hold at this loop, so it replaces the query block for two calls. Nothing
  // may return before the saved block is put back.
  block_record* saved = st.query_block;
  st.query_block = loop;
  const int32_t r1 = bounds_relation(p.constant, p.symbol_count, p.symbol, static_cast<int32_t>(f_c), first.k, first.s);
  const int32_t r2 = bounds_relation(p.constant, p.symbol_count, p.symbol, static_cast<int32_t>(l_c), last.k, last.s);
  st.query_block = saved;
  // p lies below the smallest value and is never met: 0 against an index from 1 to 10.
  if (r1 == op_lt) {
    directions = 0;
  } else if ((r1 == op_le || r1 == op_eq) && varying_is_second) {
    if ((directions & dep_dir_equal) != 0)
      directions &= ~dep_dir_less;
    else
      directions = 0;
  }
  if (r2 == op_gt) {
    directions = 0;
  } else if ((r2 == op_eq || r2 == op_ge) && !varying_is_second && (directions & dep_dir_equal) == 0) {
    directions = 0;
  }
}

bool indexarray_of_term(const Index_Expression* term, int32_t& array) {
  array = 0;
  if (term == nullptr || term == indexexpr_end_marker() || term->type_of_operation != op_subscript) return false;
  const expression_node* base = term->left_node();
  if (base == nullptr || base->type_of_operation != op_ref_use) return false;
  array = base->right_value();
  return true;
}

// Splits the inner subscript of an element term into its index part and a constant: A(i+3) gives
// the index i and the invariant 3. A sum whose right operand is not constant, as in A(i+n), is
// refused. Both outputs are reset first, so a failure leaves no old values in them.
bool indexarray_parse_subscript(const Index_Expression* term, subscript_forms_entry& index, subscript_forms_entry& invariant,
                                block_record* loop) {
  index = subscript_forms_entry{};
  invariant = subscript_forms_entry{};
  if (term == nullptr || term->type_of_operation != op_subscript) return false;
  // An element term is a copy in the pool: its right operand is the inner subscript's linear form.
  const Index_Expression* sub = term->right_node();
  if (sub == nullptr || !indexexpr_valid(sub)) return false;
  if (sub->type_of_operation == op_add) {
    if (!tripmult_parse_index_term(sub->left_node(), index, loop)) return false;
    int32_t c = 0;
    if (!indexexpr_constant_value(sub->right_node(), c)) return false;
    invariant.constant = c;
    return true;
  }
  return tripmult_parse_index_term(sub, index, loop);
}

void indexarray_test(int32_t array, const Index_Expression* term1, const Index_Expression* term2,
                     int32_t outer_difference, block_record* loop, std::uint32_t& directions) {
  // Written in the region: its elements may change.
  if (dep_symbol_write_atoms(array) != nullptr) return;
  subscript_forms_entry x1, k1, x2, k2;
  if (!indexarray_parse_subscript(term1, x1, k1, loop) || !indexarray_parse_subscript(term2, x2, k2, loop)) return;
  if (!dep_normalise_level_entries(x1, x2, k1, k2, block_ptr_to_num(loop, true))) return;
  // The elements A(e1) + c1 and A(e2) + c2 meet wherever A(e2) - A(e1) = c1 - c2: only equal outer
  // constants tie a meeting to equal inner subscripts.
  if (outer_difference != 0) return;
  // Where the inner subscripts can coincide.
  std::uint32_t coincide = directions;
  // Works on a copy, because it describes where the inner subscripts coincide; different inner
  // subscripts may still hold equal values, so this alone must not narrow directions.
  dep_gcd_bounds_test(k1, k2, x1, x2, loop, 1, coincide, false);
  const bool questions = questions_on();
  // Paired with questions_end_nest below; a return added between them would leave the nest open.
  if (questions) questions_begin_nest(loop != nullptr ? loop->block_depth : 0);
  const bool same_inner = k1.constant == k2.constant && k1.symbol_count == k2.symbol_count && k1.symbol == k2.symbol;
  bool distinct_values = false;
  if (same_inner) {
    if (questions) questions_set_direction(7);
    distinct_values = !oracle_canarray_repeat(array, loop, questions && coincide == 0);
    // With equal inner subscripts and no repeated value in the array, as for A(i+1) on both sides,
    // two different iterations select different elements, so only the equal direction can remain.
    if (distinct_values) directions &= ~(dep_dir_less | dep_dir_greater);
  } else if ((coincide & (dep_dir_less | dep_dir_greater)) == 0) {
    if (questions) questions_set_direction(dep_dir_equal);
    distinct_values = !oracle_canarray_repeat(array, loop, questions && directions == dep_dir_equal);
    if (distinct_values) directions &= ~dep_dir_equal;
  }
  if (questions) questions_end_nest();
  if ((directions & dep_dir_equal) != 0 && !same_inner && distinct_values &&
      expr_order_compare(x1.term, x2.term) == 0)
    directions &= ~dep_dir_equal;
}

void dep_single_index_test(const subscript_forms_entry& inv1, const subscript_forms_entry& inv2, const subscript_forms_entry& lev1,
                           const subscript_forms_entry& lev2, block_record* loop, int32_t /*nest_mark*/,
                           std::uint32_t& directions) {
  const Index_Expression* end = indexexpr_end_marker();
  if (inv1.term == end || inv2.term == end || lev1.term == end || lev2.term == end) return;
  const dep_arc_switches& sw = dep_arc_builder_switches();
  // The trip-multiple rules go first: terms more than one trip apart end the test with no
  // direction left, while the multiples rule only removes less and greater and lets the
  // index-array test go on.
  if (sw.trip_multiples && tripmult_prepare(loop, lev1.term, lev2.term)) {
    if (tripmult_beyond_one_trip(inv1.term, inv2.term)) {
      directions = 0;
      return;
    }
    if (tripmult_all_multiples(inv1.term, inv2.term)) directions &= ~(dep_dir_less | dep_dir_greater);
  }
  if (!sw.index_arrays) return;
  int32_t c1 = 0;
  int32_t c2 = 0;
  if (!term_constant(inv1.term, c1) || !term_constant(inv2.term, c2)) return;
  int32_t a1 = 0;
  int32_t a2 = 0;
  // Values of two different arrays cannot be related through their subscripts, so both terms must
  // be elements of one array.
  if (!indexarray_of_term(lev1.term, a1) || !indexarray_of_term(lev2.term, a2) || a1 != a2) return;
  // Subtracted in 64 bits because two 32-bit constants can differ by more than 32 bits hold.
  // X(A(i)+1) and X(A(i+2)+1) give 0, the one difference indexarray_test can use.
  const int64_t difference = int64_t{c2} - c1;
  if (difference < INT32_MIN || difference > INT32_MAX) return;
  indexarray_test(a1, lev1.term, lev2.term, static_cast<int32_t>(difference), loop, directions);
}

}  // namespace lor
