// Trip-count multiples.
#include "dependence/trip_multiples.hpp"

#include <cstdlib>

#include "dependence/index_expressions.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"

namespace lor {
namespace {

// The unknown mark shares its bit with the not-simple flag of an entry, so flags copied from a
// trip form's entry 0 report an unusable count by themselves.
constexpr std::uint32_t trip_unknown = subscript_forms_entry_not_simple;

// Holds one loop's facts at a time: tripmult_prepare_with overwrites them and the queries only
// read them. After a false return the coefficient can still be that of an earlier loop, so the
// queries must not be asked then.
struct tripmult_state {
  bool initialised = false;
  const block_record* loop = nullptr;
  std::uint32_t trip_flags = trip_unknown;
  int64_t c = 0;         // trip count: c + k * s, unless `extra`
  int64_t k = 0;
  int32_t s = 0;
  bool extra = false;    // the count has a further, non-simple term
  int64_t coefficient = 0;  // the constant coefficient, or the count of the coefficient symbol
  int32_t coefficient_symbol = 0;
};
tripmult_state tm;

// A nil loop accepts the index of any loop, which tripmult_coefficient_is_multiple relies on. A
// nil node is refused, so operands can be passed unchecked.
bool index_of(const Index_Expression* n, const block_record* loop) {
  return n != nullptr && (n->type_of_operation == op_loop_sdi || n->type_of_operation == op_loop_index) &&
         (loop == nullptr || n->left_block() == loop);
}
bool trip_node(const Index_Expression* n) {
  const int32_t op = n->type_of_operation;
  return op == op_tripcount || op == op_loop_tt || op == op_raw_tripcount;
}
bool simple_bound(const subscript_form& f) {
  return (f.flags & (subscript_forms_analysable | subscript_forms_no_region_term | subscript_forms_no_trip)) ==
         (subscript_forms_analysable | subscript_forms_no_region_term | subscript_forms_no_trip);
}
// A bound read from its entry 0 alone: simple, and no term at an outer level either.
bool entry0_bound(const subscript_form& f) { return simple_bound(f) && f.highest == 0; }

// The trip count from the loop facts.
void take_trip_count(const loop_bound_record* facts) {
  // Starts from unknown, so missing facts, a step other than 1 or -1, or a start that is not
  // constant leave a count the divisibility queries refuse. A simple trip form is preferred to the
  // bounds. With lower bound 3, upper bound N and step 1, c becomes 1 * (0 - 3) + 1 = -2 and k
  // becomes 1: the count N - 2.
  tm.trip_flags = trip_unknown;
  tm.c = tm.k = 0;
  tm.s = 0;
  tm.extra = false;
  if (facts == nullptr) return;
  const subscript_form& trip = facts->trip;
  if (simple_bound(trip)) {
    tm.trip_flags = trip.entries[0].flags;
    tm.c = trip.entries[0].constant;
    tm.k = trip.entries[0].symbol_count;
    tm.s = trip.entries[0].symbol;
    return;
  }
  // From the bounds: only a unit step gives the count upper - lower + 1 (or lower - upper + 1).
  const subscript_form& step = facts->step;
  const int32_t st = step.entries[0].constant;
  if (step.flags != subscript_forms_fresh || step.entries[0].symbol_count != 0 || (st != 1 && st != -1)) return;
  const subscript_form& from = st > 0 ? facts->lower : facts->upper;
  const subscript_form& to = st > 0 ? facts->upper : facts->lower;
  if (from.flags != subscript_forms_fresh || from.highest != 0 || from.entries[0].symbol_count != 0) return;
  tm.trip_flags = 0;
  if (!entry0_bound(to)) {
    // With extra set, tripmult_is_multiple and tripmult_beyond_one_trip give up, while
    // tripmult_all_multiples still reads c.
    tm.k = 1;
    tm.c = 1 - static_cast<int64_t>(from.entries[0].constant);
    tm.extra = true;
    return;
  }
  const int64_t sign = st > 0 ? 1 : -1;
  tm.c = sign * (static_cast<int64_t>(to.entries[0].constant) - from.entries[0].constant) + 1;
  tm.k = sign * to.entries[0].symbol_count;
  tm.s = to.entries[0].symbol;
}

// Leaves out the term pointers, so two separately built trees for 4*i count as the same.
bool same_parse(const subscript_forms_entry& a, const subscript_forms_entry& b) {
  return a.constant == b.constant && a.flags == b.flags && a.symbol == b.symbol && a.symbol_count == b.symbol_count &&
         a.trip_loop == b.trip_loop;
}

}  // namespace

void tripmult_module_init() {
  tm = tripmult_state{};
  tm.initialised = true;
}

// The index has to be the node itself or the right operand of a product: 4*i gives constant 4, i*4
// is refused. After a false return parsed may be partly filled and must not be used.
bool tripmult_parse_index_term(const Index_Expression* term, subscript_forms_entry& parsed, const block_record* loop) {
  parsed = subscript_forms_entry{};
  parsed.term = const_cast<Index_Expression*>(term);
  if (term == nullptr) return true;
  if (index_of(term, loop)) {
    parsed.constant = 1;
    if (term->type_of_operation == op_loop_index) parsed.flags |= subscript_forms_entry_counter;
    return true;
  }
  if (term->type_of_operation == op_multiply && index_of(term->right_node(), loop)) {
    const subscript_forms_coefficient c = subscript_forms_parse_coefficient(term->left_node(), 1);
    parsed.constant = c.constant;
    parsed.symbol_count = c.symbol_count;
    parsed.symbol = c.symbol;
    parsed.trip_loop = c.trip_loop;
    parsed.flags = c.flags;
    if (term->right_node()->type_of_operation == op_loop_index) parsed.flags |= subscript_forms_entry_counter;
    return (c.flags & subscript_forms_entry_not_simple) == 0;
  }
  return false;
}

bool tripmult_prepare(const block_record* loop, const Index_Expression* term1, const Index_Expression* term2) {
  return tripmult_prepare_with(loop_bound_record_of(loop), loop, term1, term2);
}

bool tripmult_prepare_with(const loop_bound_record* facts, const block_record* loop, const Index_Expression* term1,
                           const Index_Expression* term2) {
  tm.loop = loop;
  take_trip_count(facts);
  subscript_forms_entry p1, p2;
  if (!tripmult_parse_index_term(term1, p1, loop) || !tripmult_parse_index_term(term2, p2, loop)) return false;
  if (!same_parse(p1, p2)) return false;
  tm.coefficient_symbol = 0;
  // The coefficient is a pure constant or a pure multiple of one symbol: 4 and 3*M can pass, 4 + M
  // cannot, since tripmult_is_multiple divides by one number and looks for one symbol.
  if (p1.constant != 0) {
    if (p1.symbol_count != 0) return false;
    tm.coefficient = p1.constant;
    return true;
  }
  if (p1.symbol_count == 0) return false;
  // 3*M vanishes when M is 0, and no distance can be measured in units of 0, so M == 0 has to be
  // refuted first.
  if (!dep_relation_refuted(p1.symbol, op_eq, 0, 0, false)) return false;
  tm.coefficient = p1.symbol_count;
  tm.coefficient_symbol = p1.symbol;
  return true;
}

bool tripmult_is_multiple(int32_t d, const Index_Expression* product, int64_t& quotient, bool& exact) {
  quotient = 0;
  exact = true;
  // Divides in two stages, by the coefficient and then by the count. With coefficient 4 and count
  // 10, d = 80 gives dd = 20 and quotient 2, while d = 6 fails at once.
  if (tm.coefficient == 0 || std::llabs(d) % std::llabs(tm.coefficient) != 0) return false;
  const int64_t dd = d / tm.coefficient;
  if ((tm.trip_flags & trip_unknown) != 0 || tm.extra || (tm.c == 0 && tm.k == 0 && tm.s == 0)) return false;
  bool quotient_found = false;
  // A count with both parts, such as N - 2, gets no quotient here; then only a trip-count node in
  // the product can still make the answer true.
  if (tm.k != 0) {
    if (tm.c == 0 && std::llabs(dd) % std::llabs(tm.k) == 0) {
      quotient = dd / tm.k;
      quotient_found = true;
    }
  } else if (tm.c != 0 && std::llabs(dd) % std::llabs(tm.c) == 0) {
    quotient = dd / tm.c;
    quotient_found = true;
  }
  bool trip_symbol = tm.k == 0;
  bool coefficient_symbol = tm.coefficient_symbol == 0;
  bool trip_matched = false;
  // The left operand is one factor and the right operand the rest of the product. A symbol is used
  // up once: with count N, the product N*N matches the first N and leaves the second unexplained,
  // which clears exact but still is a multiple.
  for (const Index_Expression* p = product; p != nullptr;) {
    const Index_Expression* f = p;
    p = nullptr;
    if (f->type_of_operation == op_multiply) {
      p = f->right_node();
      f = f->left_node();
    }
    const int32_t op = f->type_of_operation;
    if (op == op_ref_use || op == op_ref_read) {
      const int32_t s = f->right_value();
      if (!trip_symbol && s == tm.s) {
        trip_symbol = true;
      } else if (!coefficient_symbol && s == tm.coefficient_symbol) {
        coefficient_symbol = true;
      } else {
        exact = false;
      }
    } else if (trip_node(f) && f->left_block() == tm.loop && !trip_matched) {
      trip_matched = true;
    } else {
      exact = false;
    }
  }
  // A trip-count node of this loop stands for the whole count, so d only has to contain the
  // coefficient: coefficient 4 and d = 12 give 3 trips, whether or not the division by c or k
  // worked out.
  if (trip_matched) {
    quotient = dd;
    return coefficient_symbol;
  }
  return quotient_found && trip_symbol && coefficient_symbol;
}

bool tripmult_is_multiple_simple(int32_t d, const Index_Expression* product) {
  int64_t q = 0;
  bool exact = false;
  return tripmult_is_multiple(d, product, q, exact);
}

void tripmult_split_term(const Index_Expression* sum, int32_t& multiplier, const Index_Expression*& term,
                         const Index_Expression*& rest) {
  // Callers pass the same variable as sum and rest. This works because sum is a copy of the
  // pointer, so clearing rest does not lose it.
  rest = nullptr;
  term = nullptr;
  if (!indexexpr_valid(sum)) {
    multiplier = 0;
    return;
  }
  const Index_Expression* t = sum;
  if (sum->type_of_operation == op_add) {
    t = sum->left_node();
    rest = sum->right_node();
  }
  // A term with no constant in front keeps multiplier 1; 3*x + y gives multiplier 3, term x and
  // rest y.
  multiplier = 1;
  if (t->type_of_operation == op_constant) {
    multiplier = t->left_value();
    return;
  }
  if (t->type_of_operation == op_multiply && t->left_node() != nullptr &&
      t->left_node()->type_of_operation == op_constant) {
    multiplier = t->left_node()->left_value();
    term = t->right_node();
    return;
  }
  term = t;
}

namespace {

// Walks two sums in their common order: each call gives one term with both multipliers (0 where
// the term is absent from that sum).
struct sum_walk {
  const Index_Expression* rest1;
  const Index_Expression* rest2;
  int32_t m1 = 0, m2 = 0;
  const Index_Expression* t1 = nullptr;
  const Index_Expression* t2 = nullptr;
  bool have1 = false, have2 = false;
  void fill() {
    if (!have1 && rest1 != nullptr) {
      tripmult_split_term(rest1, m1, t1, rest1);
      have1 = true;
    }
    if (!have2 && rest2 != nullptr) {
      tripmult_split_term(rest2, m2, t2, rest2);
      have2 = true;
    }
  }
  // False at the end of both sums.
  bool next(int32_t& a, int32_t& b, const Index_Expression*& term) {
    fill();
    if (!have1 && !have2) return false;
    // Says whose term goes out: 2 the first sum's, 1 the second's, 0 both together. 2*N + 5
    // against 3*N gives (2, 3, N) and then (5, 0, nil). Both sums must already be in the order of
    // expr_order_compare, or equal terms miss each other and come out as two differences.
    int32_t r = 0;
    if (!have1) r = 1;
    else if (!have2) r = 2;
    else if (t1 == nullptr && t2 == nullptr) r = 0;
    else if (t1 == nullptr) r = 1;  // constants come last
    else if (t2 == nullptr) r = 2;
    else r = expr_order_compare(t1, t2, {.by_level = true});
    a = b = 0;
    if (r == 0 || r == 2) {
      a = m1;
      term = t1;
      have1 = false;
    }
    if (r == 0 || r == 1) {
      b = m2;
      term = t2;
      have2 = false;
    }
    return true;
  }
};

}  // namespace

bool tripmult_all_multiples(const Index_Expression* sum1, const Index_Expression* sum2) {
  // A constant part of 1 or more in the count ends the test, so a plain count of 10 is refused.
  // Equal sums then pass without a division; a leftover constant fails against a count of N,
  // because no factor supplies the N.
  if (tm.c >= 1) return false;
  sum_walk w{sum1, sum2};
  int32_t m1 = 0, m2 = 0;
  const Index_Expression* t = nullptr;
  while (w.next(m1, m2, t)) {
    const int32_t d = m2 - m1;
    if (d != 0 && !tripmult_is_multiple_simple(d, t)) return false;
  }
  return true;
}

bool tripmult_beyond_one_trip(const Index_Expression* sum1, const Index_Expression* sum2) {
  if ((tm.trip_flags & trip_unknown) != 0 || tm.extra || tm.coefficient == 0) return false;
  sum_walk w{sum1, sum2};
  int32_t m1 = 0, m2 = 0;
  const Index_Expression* t = nullptr;
  int64_t constant_sum = 0;  // sum 1 less sum 2
  int64_t quotients = 0;     // of the symbolic differences, in units of coefficient times trip count
  while (w.next(m1, m2, t)) {
    if (t == nullptr) {
      // Constants are kept apart from the trips: with a count of N, a difference of N - 1 falls
      // short of one trip, so a symbolic count needs this sum to be 0 at the end.
      constant_sum += static_cast<int64_t>(m1) - m2;
      continue;
    }
    const int32_t d = m1 - m2;
    if (d == 0) continue;
    int64_t q = 0;
    bool exact = false;
    // An inexact quotient is refused because the unexplained factor could be 0, and the two parts
    // would then coincide.
    if (!tripmult_is_multiple(d, t, q, exact) || !exact) return false;
    quotients += q;
  }
  const int64_t c_abs = std::llabs(tm.coefficient);
  // Coefficient 2 and count 10 make a trip 20 wide, so a difference of 25 passes and one of 15
  // does not.
  if (tm.k == 0) {
    // A constant trip count: the whole difference is known.
    const int64_t total = constant_sum + quotients * tm.coefficient * tm.c;
    return tm.c > 0 && std::llabs(total) >= c_abs * tm.c;
  }
  // A symbolic count: whole trips only, and at least one of them.
  return constant_sum == 0 && quotients != 0;
}

bool tripmult_coefficient_is_multiple(const Index_Expression* term) {
  if (term == nullptr) return true;
  // A bare index is refused before any division: the coefficient has to be the left operand of a
  // product.
  if (term->type_of_operation != op_multiply || !index_of(term->right_node(), nullptr)) return false;
  bool some = false;
  for (const Index_Expression* rest = term->left_node(); rest != nullptr;) {
    int32_t m = 0;
    const Index_Expression* t = nullptr;
    tripmult_split_term(rest, m, t, rest);
    int64_t q = 0;
    bool exact = false;
    const bool multiple = tripmult_is_multiple(m, t, q, exact);
    if (multiple && !exact) return false;
    if (!multiple && t != nullptr) return false;
    some = some || multiple;
  }
  return some;
}

}  // namespace lor
