// Subscript forms of matched subscript positions.
#include "dependence/subscript_forms.hpp"

#include <algorithm>
#include <vector>

#include "dependence/index_expressions.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"

namespace lor {
namespace {

// Works in unsigned arithmetic, where overflow wraps modulo 2^32, because signed overflow is
// undefined in C++: 65536 * 65536 gives 0. wrap_add follows the same rule.
int32_t wrap_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

bool symbol_ref(const expression_node* n) {
  return n != nullptr && (n->type_of_operation == op_ref_use || n->type_of_operation == op_ref_read);
}
bool trip_node(const expression_node* n) {
  if (n == nullptr) return false;
  const int32_t op = n->type_of_operation;
  return op == op_tripcount || op == op_loop_tt || op == op_raw_tripcount;
}
bool index_node(const expression_node* n) {
  return n != nullptr && (n->type_of_operation == op_loop_sdi || n->type_of_operation == op_loop_index);
}

// The simple trip count of a loop from its facts: false when there is none.
bool simple_trip(const block_record* loop, subscript_forms_entry& count) {
  const loop_bound_record* facts = loop_bound_record_of(loop);
  if (facts == nullptr || (facts->trip.flags & subscript_forms_analysable) == 0) return false;
  // Entry 0 is where subscript_forms_add_term gathers the terms that belong to no loop, so it
  // holds the invariant part of the count as a constant plus one symbol times its count.
  count = facts->trip.entries[0];
  return true;
}

// Adds a symbol with its count to the parse; a second distinct symbol ends it as not simple.
bool add_symbol(subscript_forms_coefficient& c, int32_t symbol, int32_t count) {
  // Symbol 0 means that no symbol has been seen yet. Repeats of one symbol add up, so n + 2*n
  // becomes n with count 3. A false result makes the parser return at once with the flag set and
  // the coefficient only partly summed.
  if (c.symbol != 0 && c.symbol != symbol) {
    c.flags |= subscript_forms_entry_not_simple;
    return false;
  }
  c.symbol = symbol;
  c.symbol_count = wrap_add(c.symbol_count, count);
  return true;
}

}  // namespace

// Single nodes are answered directly; anything else is read as a sum, term by term. For 3 + 2*n
// the loop first puts 3 in the constant, then records n with count 2. The multiplier is not
// applied here but by subscript_forms_add_term; it is passed in only to decide whether a trip
// count can still be represented.
subscript_forms_coefficient subscript_forms_parse_coefficient(const Index_Expression* coefficient, int32_t multiplier) {
  subscript_forms_coefficient c;
  if (coefficient == nullptr) {
    c.constant = 1;
    return c;
  }
  if (coefficient == indexexpr_end_marker()) {
    msg_report_p1(msg_internal_error, cs("-1 index expression number"));
    rt_terminate();
  }
  const int32_t op = coefficient->type_of_operation;
  if (symbol_ref(coefficient)) {
    c.symbol_count = 1;
    c.symbol = coefficient->right_value();
    return c;
  }
  if (trip_node(coefficient)) {
    c.trip_loop = coefficient->left_block();
    subscript_forms_entry count;
    // A count known from the loop facts is replaced by its constant and symbol, and the loop
    // pointer is dropped so that the factor is not kept in two shapes.
    if (simple_trip(c.trip_loop, count)) {
      c.constant = count.constant;
      c.symbol_count = count.symbol_count;
      c.symbol = count.symbol;
      c.trip_loop = nullptr;
    }
    // The loop is held as a bare pointer with no count beside it, so a multiple of an unresolved
    // trip count has no representation.
    if (c.trip_loop != nullptr && multiplier != 1) c.flags |= subscript_forms_entry_not_simple;
    return c;
  }
  if (op == op_constant) {
    c.constant = coefficient->left_value();
    return c;
  }
  // A sum of symbols, constant multiples of a symbol, trip counts and constants.
  const Index_Expression* rest = coefficient;
  // Sums are followed along their right operand, each left operand being one term. A left operand
  // that is itself a sum matches none of the cases below and ends as not simple.
  while (rest != nullptr) {
    const Index_Expression* t = rest;
    rest = nullptr;
    if (t->type_of_operation == op_add) {
      rest = t->right_node();
      t = t->left_node();
    }
    if (t == nullptr) continue;
    if (symbol_ref(t)) {
      if (!add_symbol(c, t->right_value(), 1)) return c;
    } else if (t->type_of_operation == op_multiply && t->left_node() != nullptr &&
               t->left_node()->type_of_operation == op_constant && symbol_ref(t->right_node())) {
      if (!add_symbol(c, t->right_node()->right_value(), t->left_node()->left_value())) return c;
    } else if (trip_node(t)) {
      subscript_forms_entry count;
      if (c.trip_loop != nullptr || multiplier != 1) c.flags |= subscript_forms_entry_not_simple;
      c.trip_loop = t->left_block();
      if (simple_trip(c.trip_loop, count)) {
        c.constant = wrap_add(c.constant, count.constant);
        if (count.symbol_count != 0 && !add_symbol(c, count.symbol, count.symbol_count)) return c;
      }
    } else if (t->type_of_operation == op_constant) {
      c.constant = wrap_add(c.constant, t->left_value());
    } else {
      // Products such as n * n end here, and so does n * 2, because a constant factor is accepted
      // only as the left operand.
      c.flags |= subscript_forms_entry_not_simple;
      return c;
    }
  }
  return c;
}

// The term is read as a bare index, a coefficient times an index, or, failing both, as all
// coefficient. Its parsed parts are scaled and added to the entry of its level, so repeated calls
// accumulate: 2*i with multiplier 3 adds 6 to the constant of i's level.
void subscript_forms_add_term(Index_Expression* term, subscript_form& form, int32_t multiplier) {
  if (!indexexpr_valid(term)) return;
  const int32_t level = std::max(indexexpr_level(term), 0);
  if (level >= subscript_forms_level_count) {
    form.flags &= ~subscript_forms_analysable;
    return;
  }
  const Index_Expression* coefficient = term;
  const Index_Expression* index = nullptr;
  if (index_node(term)) {
    index = term;
    coefficient = nullptr;
  } else if (term->type_of_operation == op_multiply && index_node(term->right_node())) {
    index = term->right_node();
    coefficient = term->left_node();
  }
  const subscript_forms_coefficient c = subscript_forms_parse_coefficient(coefficient, multiplier);
  subscript_forms_entry& e = form.entries[static_cast<std::size_t>(level)];
  if (level >= indexexpr_base_loop_level()) {
    // A coefficient that varies at the term's own level: the term is not linear in the index.
    if (coefficient != nullptr && std::max(indexexpr_level(coefficient), 0) == level && level > 0) {
      e.flags |= subscript_forms_entry_not_simple;
      form.flags &= ~subscript_forms_analysable;
    }
    form.flags &= ~subscript_forms_no_region_term;
  }
  // These two bound the entries that have been written, and subscript_forms_varies_at answers from
  // that range before it looks at an entry.
  form.lowest = form.lowest == subscript_forms_no_level ? level : std::min(form.lowest, level);
  form.highest = std::max(form.highest, level);
  // An entry has room for one symbol and one trip loop. On a clash the code below still adds the
  // counts, so symbol_count may then mix two symbols; the values mean nothing once the flag is
  // set.
  if ((c.flags & subscript_forms_entry_not_simple) != 0 || (e.symbol != 0 && c.symbol != 0 && e.symbol != c.symbol) ||
      (e.trip_loop != nullptr && c.trip_loop != nullptr)) {
    form.flags &= ~subscript_forms_analysable;
    e.flags |= subscript_forms_entry_not_simple;
  }
  e.constant = wrap_add(e.constant, wrap_mul(c.constant, multiplier));
  if (c.symbol_count != 0) {
    e.symbol_count = wrap_add(e.symbol_count, wrap_mul(c.symbol_count, multiplier));
    e.symbol = c.symbol;
  }
  if (c.trip_loop != nullptr) e.trip_loop = c.trip_loop;
  e.term = e.term == nullptr ? term : indexexpr_end_marker();
  if (index != nullptr && index->type_of_operation == op_loop_index) e.flags |= subscript_forms_entry_counter;
  // Bits are only cleared here, judged by the term added and not by the total. Adding n*i with
  // multiplier 1 and then -1 leaves a count of 0, yet the no_symbolic bit stays off.
  if (c.symbol != 0) form.flags &= ~subscript_forms_no_symbolic;
  if (c.trip_loop != nullptr) form.flags &= ~subscript_forms_no_trip;
}

// A sum is split only where its two operands lie at different levels; operands of equal level come
// back together as one term. For a level 2 term plus (a level 1 term plus an invariant),
// successive calls give levels 2, 1 and -1, then nil. Nothing is detached: the results still point
// into the expression, and only the holder moves on.
Index_Expression* subscript_forms_split_top_term(Index_Expression*& holder, int32_t& level) {
  Index_Expression* h = holder;
  if (!indexexpr_valid(h)) {
    holder = nullptr;
    level = -1;
    return nullptr;
  }
  if (h->type_of_operation == op_add && indexexpr_level(h->left_node()) != indexexpr_level(h->right_node())) {
    holder = h->right_node();
    level = indexexpr_level(h->left_node());
    return h->left_node();
  }
  holder = nullptr;
  level = indexexpr_level(h);
  return h;
}

// The loop stops at the first term that makes the form not analysable, so the entries of such a
// form may be incomplete.
void subscript_forms_add_expression(Index_Expression* expression, subscript_form& form, int32_t multiplier) {
  Index_Expression* rest = expression;
  while (indexexpr_valid(rest) && (form.flags & subscript_forms_analysable) != 0) {
    int32_t level = 0;
    Index_Expression* t = subscript_forms_split_top_term(rest, level);
    subscript_forms_add_term(t, form, multiplier);
  }
}

namespace {

struct level_term {
  Index_Expression* term;
  int32_t level;
};

// The level terms of a form at the common level or outside it (deepest first); the deeper ones go
// straight into the form.
std::vector<level_term> outer_terms(Index_Expression* e, subscript_form& form, int32_t common_level) {
  std::vector<level_term> out;
  Index_Expression* rest = e;
  while (indexexpr_valid(rest)) {
    int32_t level = 0;
    Index_Expression* t = subscript_forms_split_top_term(rest, level);
    if (level > common_level) {
      if ((form.flags & subscript_forms_analysable) != 0) subscript_forms_add_term(t, form, 1);
    } else {
      out.push_back({t, level});
    }
  }
  return out;
}

// An element of an invariant sum: its constant multiplier and its term.
void split_element(Index_Expression* element, int32_t& m, Index_Expression*& term) {
  m = 1;
  term = element;
  // Taking the constant off lets 3*n and 2*n compare as the same term n with multipliers 3 and 2.
  // Any other element is kept whole with multiplier 1.
  if (element->type_of_operation == op_multiply && element->left_node() != nullptr &&
      element->left_node()->type_of_operation == op_constant && indexexpr_valid(element->right_node())) {
    m = element->left_node()->left_value();
    term = element->right_node();
  }
}

std::vector<Index_Expression*> sum_elements(Index_Expression* sum) {
  std::vector<Index_Expression*> out;
  while (indexexpr_valid(sum)) {
    if (sum->type_of_operation == op_add) {
      out.push_back(sum->left_node());
      sum = sum->right_node();
    } else {
      out.push_back(sum);
      sum = nullptr;
    }
  }
  return out;
}

// Walks both sums in step, like the merge of two sorted lists, so both must already follow the
// order of expr_order_compare. A common term leaves only its difference, and that in the first
// form: 3*n against n adds n times 2 to f1 and nothing to f2, while equal multipliers leave no
// trace. Unmatched terms go to their own form. The difference between the two forms is thus
// unchanged.
void merge_invariants(Index_Expression* a, Index_Expression* b, subscript_form& f1, subscript_form& f2) {
  const std::vector<Index_Expression*> x = sum_elements(a);
  const std::vector<Index_Expression*> y = sum_elements(b);
  std::size_t i = 0, j = 0;
  auto live = [&] { return (f1.flags & subscript_forms_analysable) != 0 && (f2.flags & subscript_forms_analysable) != 0; };
  while ((i < x.size() || j < y.size()) && live()) {
    int32_t m1 = 0, m2 = 0;
    Index_Expression* t1 = nullptr;
    Index_Expression* t2 = nullptr;
    if (i < x.size()) split_element(x[i], m1, t1);
    if (j < y.size()) split_element(y[j], m2, t2);
    // A side that has run out yields a null term, and the result is then chosen so that the other
    // side is taken.
    const int32_t r = t1 == nullptr ? 1 : t2 == nullptr ? 2 : expr_order_compare(t1, t2, {.by_level = true});
    if (r == 0) {
      if (m1 != m2) subscript_forms_add_term(t1, f1, wrap_add(m1, -m2));
      ++i;
      ++j;
    } else if (r == 2) {  // t1 comes first in the common order
      subscript_forms_add_term(t1, f1, m1);
      ++i;
    } else {
      subscript_forms_add_term(t2, f2, m2);
      ++j;
    }
  }
}

}  // namespace

void subscript_forms_build_difference(Index_Expression* expression1, Index_Expression* expression2, subscript_form& form1,
                              subscript_form& form2, int32_t first_varying, int32_t common_level) {
  std::vector<level_term> a = outer_terms(expression1, form1, common_level);
  std::vector<level_term> b = outer_terms(expression2, form2, common_level);
  // Pairs by level, shallowest first.
  std::reverse(a.begin(), a.end());
  // The shallowest level has to come first, because a pair may cancel only while the pairs outside
  // it were identical.
  std::reverse(b.begin(), b.end());
  std::size_t i = 0, j = 0;
  bool identical = true;
  while (i < a.size() || j < b.size()) {
    level_term p1{nullptr, -2}, p2{nullptr, -2};
    int32_t level = 0;
    // The list with the smaller level gives its term alone. The missing partner stays null, which
    // subscript_forms_add_term ignores.
    if (j >= b.size() || (i < a.size() && a[i].level < b[j].level)) {
      p1 = a[i++];
      level = p1.level;
    } else if (i >= a.size() || b[j].level < a[i].level) {
      p2 = b[j++];
      level = p2.level;
    } else {
      p1 = a[i++];
      p2 = b[j++];
      level = p1.level;
    }
    if (level >= 1 && level < first_varying && identical) {
      // A cancelled pair is written to neither form, so the level does not count as varying. The
      // first mismatch clears the flag for good, and later pairs in the range are then added even
      // if they match.
      if (p1.term != nullptr && p2.term != nullptr && expr_order_compare(p1.term, p2.term) == 0) continue;
      identical = false;
      subscript_forms_add_term(p1.term, form1, 1);
      subscript_forms_add_term(p2.term, form2, 1);
    } else if (level == 0) {
      // Entry 0 also receives the level -1 terms and could not tell a level 0 term from them, so
      // both forms are given up even when just one side has such a term.
      form1.flags &= ~subscript_forms_analysable;
      form2.flags &= ~subscript_forms_analysable;
    } else if (level < 0) {
      // Invariant parts come first in this order, and a difference between them does not stop the
      // cancelling of deeper pairs.
      merge_invariants(p1.term, p2.term, form1, form2);
    } else {
      subscript_forms_add_term(p1.term, form1, 1);
      subscript_forms_add_term(p2.term, form2, 1);
    }
  }
}

bool subscript_forms_varies_at(const subscript_form& f, int32_t level) {
  // The range test also keeps the array index valid: a negative level is below any lowest, and one
  // past the last entry is above any highest. Inside the range an entry can still be empty, as
  // when i is added with multiplier 1 and then -1.
  if (f.lowest == subscript_forms_no_level || level < f.lowest || level > f.highest) return false;
  const subscript_forms_entry& e = f.entries[static_cast<std::size_t>(level)];
  const int32_t count = e.symbol != 0 ? e.symbol_count : 0;
  return e.constant != 0 || count != 0 || e.trip_loop != nullptr || (e.flags & subscript_forms_entry_not_simple) != 0;
}

}  // namespace lor
