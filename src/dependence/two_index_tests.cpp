/*
 * Narrows the direction sets of a subscript position that depends on two loop indices; an early
 * return leaves the sets as they came, meaning nothing was proved. The test of separate indices
 * shifts the constant range of each loop by its invariant part and looks for ranges that do not
 * meet. The coupled test asks the trip-count queries about one index and then the other, and each
 * success both narrows that index and lets the other be tested again. Those queries share one
 * stored loop, so the preparation for a loop has to come directly before its questions.
 */
#include "dependence/two_index_tests.hpp"

#include "dependence/arc_builder.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/index_expressions.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "dependence/pair_tests.hpp"
#include "dependence/trip_multiples.hpp"
#include "foundation/switch_block.hpp"
#include "symbolic/questions.hpp"

namespace lor {
namespace {

// The step of an entry's loop: 1 for a counter, else the constant of the loop's step form; false
// for a step with a symbolic part (or no facts).
bool entry_step(const subscript_forms_entry& x, const block_record* loop, int64_t& step) {
  if ((x.flags & subscript_forms_entry_counter) != 0) {
    step = 1;
    return true;
  }
  const loop_bound_record* r = loop_bound_record_of(loop);
  if (r == nullptr || (r->step.flags & subscript_forms_analysable) == 0 || r->step.highest != 0) return false;
  const subscript_forms_entry& e = r->step.entries[0];
  // A step of N, or one resting on another loop's trip count, has no constant to hand back.
  if (e.symbol_count != 0 || e.trip_loop != nullptr) return false;
  step = e.constant;
  return true;
}

// With coefficient 1 a subscript's range is the loop's range moved by a constant, which is all
// dep_two_index_test computes.
bool coefficient_is_one(const subscript_forms_entry& x) {
  return x.constant == 1 && x.symbol_count == 0 && x.trip_loop == nullptr && (x.flags & subscript_forms_entry_not_simple) == 0;
}

// The constant bounds of a loop (lower and upper forms with all four flags and no level term).
bool constant_bounds(const block_record* loop, int64_t& lower, int64_t& upper) {
  const loop_bound_record* r = loop_bound_record_of(loop);
  if (r == nullptr) return false;
  const auto constant_form = [](const subscript_form& f) {
    return (f.flags & subscript_forms_fresh) == subscript_forms_fresh && f.highest == 0 && f.entries[0].symbol_count == 0 &&
           f.entries[0].trip_loop == nullptr;
  };
  if (!constant_form(r->lower) || !constant_form(r->upper)) return false;
  lower = r->lower.entries[0].constant;
  upper = r->upper.entries[0].constant;
  return true;
}

bool has_end_marker(const subscript_forms_entry& e) { return e.term == indexexpr_end_marker(); }

bool is_non_simple(const subscript_forms_entry& e) { return (e.flags & subscript_forms_entry_not_simple) != 0; }

// The question nest level of an index: its level in the first reference, or in the second when
// they differ and the first is 1.
int32_t question_level(int32_t level1, int32_t level2) { return level1 != level2 && level1 == 1 ? level2 : level1; }

// One index tested again with the other fixed at "=": the gcd and bounds test inside a question
// nest at the index's level.
void dep_retest_index(const subscript_forms_entry& inv1, const subscript_forms_entry& inv2, const subscript_forms_entry& e1,
                      const subscript_forms_entry& e2, block_record* loop, int32_t mark, std::uint32_t& d, int32_t level) {
  // Kept in a local so that the begin and the end of the question nest are decided by the same
  // answer.
  const bool questions = switch_block.question_switch != 0 || switch_block.two_version_switch != 0;
  if (questions) questions_begin_nest(level);
  dep_gcd_bounds_test(inv1, inv2, e1, e2, loop, mark, d, false);
  if (questions) questions_end_nest();
}

}  // namespace

// For j + 20 with j in 1..10 against i with i in 1..15, the ranges are 21..30 and 1..15; 15 is
// below 21, so both sets become 0.
void dep_two_index_test(const subscript_forms_entry& inv1, const subscript_forms_entry& inv2, const subscript_forms_entry& x1,
                        const subscript_forms_entry& x2, std::uint32_t& d1, std::uint32_t& d2, block_record* loop1,
                        block_record* loop2) {
  int64_t step1 = 0;
  int64_t step2 = 0;
  if (!entry_step(x1, loop1, step1) || !entry_step(x2, loop2, step2)) return;
  int32_t count1 = inv1.symbol_count;
  int32_t count2 = inv2.symbol_count;
  // The same symbolic part in both references, say 2*N, moves both ranges alike and can be
  // dropped; an unequal one ends the test.
  if ((inv1.symbol == inv2.symbol || (count1 == 0 && count2 == 0)) && count1 - count2 == 0) count1 = count2 = 0;
  if (count1 != 0 || count2 != 0 || inv1.trip_loop != nullptr || inv2.trip_loop != nullptr) return;
  if (!coefficient_is_one(x1) || !coefficient_is_one(x2)) return;
  if (step1 <= 0 || step2 <= 0) return;
  // The bounds below describe the values of the loop's index, not those of a counter.
  if ((x1.flags & subscript_forms_entry_counter) != 0 || (x2.flags & subscript_forms_entry_counter) != 0) return;
  int64_t lower1 = 0, upper1 = 0, lower2 = 0, upper2 = 0;
  if (!constant_bounds(loop1, lower1, upper1) || !constant_bounds(loop2, lower2, upper2)) return;
  // The sums are 64-bit, so adding two 32-bit constants cannot overflow. Ranges that share just an
  // end point, such as 1..10 and 10..19, still meet.
  lower1 += inv1.constant;
  upper1 += inv1.constant;
  lower2 += inv2.constant;
  upper2 += inv2.constant;
  if (upper1 < lower2 || upper2 < lower1) d1 = d2 = 0;
}

// The order matters: tripmult_prepare stores the loop and coefficient that the other three calls
// read, and its failure skips them.
bool coupled_index_applies(block_record* loop, const Index_Expression* u1, const Index_Expression* u2,
                           const Index_Expression* v1, const Index_Expression* v2, const Index_Expression* w1,
                           const Index_Expression* w2) {
  return tripmult_prepare(loop, u1, u2) && tripmult_all_multiples(v1, v2) && tripmult_coefficient_is_multiple(w1) &&
         tripmult_coefficient_is_multiple(w2);
}

// Rests on the index staying within one trip while the rest moves by whole trips. If i + N*j
// equals i' + N*j' and i has N trips, i - i' is a multiple of N smaller than N in size, hence 0,
// and only "=" remains for i.
void dep_coupled_index_test(const subscript_forms_entry& inv1, const subscript_forms_entry& inv2, const subscript_forms_entry& a1,
                            const subscript_forms_entry& a2, const subscript_forms_entry& b1, const subscript_forms_entry& b2,
                            block_record* loop_a, block_record* loop_b, int32_t mark_a, int32_t mark_b,
                            std::uint32_t& d_a, std::uint32_t& d_b, int32_t level_a1, int32_t level_a2,
                            int32_t level_b1, int32_t level_b2) {
  for (const subscript_forms_entry* e : {&inv1, &inv2, &a1, &a2, &b1, &b2})
    if (has_end_marker(*e)) return;
  if (!dep_arc_builder_switches().trip_multiples) return;
  constexpr std::uint32_t less_or_greater = dep_dir_less | dep_dir_greater;
  if ((d_a & less_or_greater) != 0 && coupled_index_applies(loop_a, a1.term, a2.term, inv1.term, inv2.term, b1.term, b2.term)) {
    d_a &= ~less_or_greater;
    // The retest needs all four entries to be simple; d_a keeps its narrowing either way.
    if (!is_non_simple(b1) && !is_non_simple(b2) && !is_non_simple(inv1) && !is_non_simple(inv2))
      dep_retest_index(inv1, inv2, b1, b2, loop_b, mark_b, d_b, question_level(level_b1, level_b2));
  }
  // The same with the roles exchanged, after the retest may have changed d_b. For i + N*j this
  // half does not apply, since the bare i is refused as a multiple.
  if ((d_b & less_or_greater) != 0 && coupled_index_applies(loop_b, b1.term, b2.term, inv1.term, inv2.term, a1.term, a2.term)) {
    d_b &= ~less_or_greater;
    if (!is_non_simple(a1) && !is_non_simple(a2) && !is_non_simple(inv1) && !is_non_simple(inv2))
      dep_retest_index(inv1, inv2, a1, a2, loop_a, mark_a, d_a, question_level(level_a1, level_a2));
  }
}

}  // namespace lor
