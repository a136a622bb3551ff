// The pair tests: each matched position of a reference pair classified by the loop indices it
// involves and tested; the per-level directions and distances of a pair.
#include "dependence/pair_test.hpp"

#include <algorithm>
#include <cstdlib>

#include "dependence/dependence_arcs.hpp"
#include "dependence/exact_test.hpp"
#include "dependence/gcd_bounds_test.hpp"
#include "dependence/multi_index_test.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "dependence/pair_setup.hpp"
#include "dependence/reference_atoms.hpp"
#include "dependence/single_index_tests.hpp"
#include "dependence/two_index_tests.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/operator_tables.hpp"
#include "symbolic/oracle.hpp"

namespace lor {
namespace {

// Tests a reference pair position by position and narrows a direction word; a word of 0 means the
// two references are proved independent and ends the walk. dep_test_atom_pair hands each position
// to dep_dispatch_tests and reports directions and level masks, while dep_test_pair_levels derives
// a direction and distance per common level, with dep_fallback_distance where the exact test was
// not applied. Both must call dep_setup_pair before the first dep_next_subscript_pair, which fills
// the forms read through dep_pair_form1 and dep_pair_form2. The set-up, the pair levels and the
// exact test keep their state outside the arguments, so two pairs cannot be walked interleaved.
struct pair_test_state {
  std::uint32_t last_directions = 0;
};
pair_test_state pts;

// More positions than any reference has: a set-up that never reports its last one ends here.
constexpr int32_t position_limit = 64;

// With count_of, treats a symbol with count 0 and a count without a symbol alike as no symbolic
// part, so that such entries compare equal.
int32_t term_of(const subform_entry& e) { return e.symbol_count != 0 ? e.symbol : 0; }
int32_t count_of(const subform_entry& e) { return e.symbol != 0 ? e.symbol_count : 0; }

bool varies(const subform_entry& e) { return e.constant != 0 || count_of(e) != 0 || e.trip_loop != nullptr; }

// Entries outside lowest..highest count as not varying whatever they hold; the range check has to
// come before the entry is indexed.
bool varies_at(const subscript_form& f, int32_t level) {
  return f.lowest != subform_no_level && level >= f.lowest && level <= f.highest &&
         varies(f.entries[static_cast<std::size_t>(level)]);
}

// A form without any level term.
bool constant_only(const subscript_form& f) {
  // Entry 0 holds the constant part of the form, so the scan starts at level 1.
  for (int32_t l = 1; l <= dep_form_top_level; ++l)
    if (varies_at(f, l)) return false;
  return true;
}

bool questions_on() { return switch_block.question_switch != 0 || switch_block.two_version_switch != 0; }

// Puts a level's three bits back into the direction word; 0 makes the word 0.
void put_level(std::uint32_t& directions, int32_t level, std::uint32_t mask) {
  if (mask == 0) {
    directions = 0;
    return;
  }
  // Bits are only ever removed: a mask bit that the word no longer has is not put back. With 7 in
  // the word and a mask of 3, lost is 4.
  const std::uint32_t lost = dep_level_dirs(directions, level) & ~mask;
  directions &= ~dep_level_bits(level, lost);
  // The same iteration needs equality at every level, so losing it at one level rules it out for
  // the whole word.
  if (lost & dep_dir_equal) directions &= ~dep_dir_same_iteration;
}

// Two constant subscripts: equal constants keep everything, different ones prove independence;
// with one symbol on a side, the relation that would make them equal must be refuted.
void constant_subscripts(const subscript_form& f1, const subscript_form& f2, std::uint32_t& directions,
                         bool& not_exact) {
  const subform_entry& k1 = f1.entries[0];
  const subform_entry& k2 = f2.entries[0];
  // Parts tied to different trip loops cannot be subtracted from each other; the directions are
  // kept and the answer is marked inexact.
  if (k1.trip_loop != k2.trip_loop) {
    not_exact = true;
    return;
  }
  const int32_t t1 = term_of(k1), t2 = term_of(k2);
  const int32_t s1 = count_of(k1), s2 = count_of(k2);
  // The same symbol with the same count cancels, so only the constants decide: n+3 against n+5 can
  // never meet, n+3 against n+3 always does.
  if (t1 == t2 && s1 == s2) {
    if (k1.constant != k2.constant) directions = 0;
    return;
  }
  not_exact = true;
  // Formed in 64 bits because the difference of two constants may not fit in 32; the range checks
  // below guard the casts. For n+2 against 7, d is 5 and the relation to refute is n == 5; for 2
  // against n+7, d is again 5 and it is n == -5.
  const int64_t d = int64_t{k2.constant} - k1.constant;  // k1 + s1*t1 == k2 + s2*t2
  bool refuted = false;
  if (t2 == 0 && s1 == 1 && d >= INT32_MIN && d <= INT32_MAX) {
    refuted = dep_relation_refuted(t1, op_eq, static_cast<int32_t>(d), 0, questions_on());
  } else if (t1 == 0 && s2 == 1 && -d >= INT32_MIN && -d <= INT32_MAX) {
    refuted = dep_relation_refuted(t2, op_eq, static_cast<int32_t>(-d), 0, questions_on());
  } else if (t1 != 0 && t2 != 0 && t1 != t2 && s1 == 1 && s2 == 1 && d == 0) {
    refuted = dep_relation_refuted(t1, op_eq, 0, t2, questions_on());
  }
  // A relation that is not refuted proves nothing, so the directions stay and not_exact remains
  // set.
  if (refuted) directions = 0;
}

bool pseudo_reference(const reference_atom* r) {
  const dependence_arc_state& a = dep_arcs();
  const expression_node* e = r->atom_reference;
  return e == nullptr || e == a.io_pseudo_reference || e == a.call_pseudo_reference ||
         e == a.control_pseudo_reference;
}

// An invariant lower bound: a constant plus at most one symbol of the region.
bool invariant_form(const subscript_form& f) {
  // All three flags must be present, and highest <= 0 leaves no term at any loop level.
  constexpr std::uint32_t need = subform_analysable | subform_no_region_term | subform_no_trip;
  return (f.flags & need) == need && f.highest <= 0;
}

}  // namespace

// Expects a nonzero direction word and returns true only when it has become 0. The masks are ORed
// into and not_exact is set but never cleared, so all three accumulate over the positions of a
// pair.
bool dep_dispatch_tests(const subscript_form& form1, const subscript_form& form2, std::uint32_t& directions,
                        std::uint32_t& mask1, std::uint32_t& mask2, bool& not_exact) {
  const dependence_pair_levels& p = dep_pair_levels();
  const int32_t common = std::clamp(p.common_levels, 0, dep_form_top_level);
  // A property counts only when both forms have it.
  const std::uint32_t both = form1.flags & form2.flags;
  for (int32_t l = 1; l <= common; ++l) {
    if (varies_at(form1, l)) mask1 |= dep_level_mark(l);
    if (varies_at(form2, l)) mask2 |= dep_level_mark(l);
  }
  const bool analysable = (both & subform_analysable) != 0;
  if (analysable && constant_only(form1) && constant_only(form2)) {
    constant_subscripts(form1, form2, directions, not_exact);
    return directions == 0;
  }
  // The classes: common levels at which either form varies, then each reference's own levels.
  int32_t common_entries[subform_level_count] = {};
  // Beyond the common levels the same number stands for a different loop in each reference, so the
  // lists are kept apart and a level found in both counts twice. With one common level, form1
  // varying at 1 and 2 and form2 at 2, classes is 3 and only the exact test can apply.
  int32_t own1[subform_level_count] = {}, own2[subform_level_count] = {};
  int32_t nc = 0, n1 = 0, n2 = 0;
  for (int32_t l = 1; l <= dep_form_top_level; ++l) {
    if (l <= common) {
      if (varies_at(form1, l) || varies_at(form2, l)) common_entries[nc++] = l;
    } else {
      if (varies_at(form1, l)) own1[n1++] = l;
      if (varies_at(form2, l)) own2[n2++] = l;
    }
  }
  const int32_t classes = nc + n1 + n2;
  const subform_entry& k1 = form1.entries[0];
  const subform_entry& k2 = form2.entries[0];
  if (classes == 1 && nc == 1) {
    const int32_t l = common_entries[0];
    block_record* loop = p.first_levels[l];
    std::uint32_t m = dep_level_dirs(directions, l);
    // Normalisation works on copies, because dep_single_index_test below needs the entries as they
    // stand in the forms.
    subform_entry e1 = form1.entries[static_cast<std::size_t>(l)], e2 = form2.entries[static_cast<std::size_t>(l)];
    subform_entry c1 = k1, c2 = k2;
    if (analysable && loop != nullptr && dep_normalise_level_entries(e1, e2, c1, c2, block_ptr_to_num(loop, true)))
      dep_gcd_bounds_test(c1, c2, e1, e2, loop, 1, m, false);
    // Forms with neither symbols nor trip terms skip this test; they qualify for the exact test
    // further down.
    if (m != 0 && (!analysable || (both & (subform_no_symbolic | subform_no_trip)) !=
                                      (subform_no_symbolic | subform_no_trip)))
      dep_single_index_test(k1, k2, form1.entries[static_cast<std::size_t>(l)],
                            form2.entries[static_cast<std::size_t>(l)], loop, 1, m);
    put_level(directions, l, m);
    if (directions == 0) return true;
  } else if (analysable && classes == 2 && nc == 2) {
    // Two common indices with equal coefficients: one may cover the other's range.
    const int32_t lx = common_entries[0], ly = common_entries[1];
    std::uint32_t mx = dep_level_dirs(directions, lx), my = dep_level_dirs(directions, ly);
    dep_multi_index_test(k1, k2, form1.entries[static_cast<std::size_t>(lx)], form2.entries[static_cast<std::size_t>(lx)],
                         form1.entries[static_cast<std::size_t>(ly)], form2.entries[static_cast<std::size_t>(ly)],
                         p.first_levels[lx], p.first_levels[ly], 1, 1, mx, my, 0);
    put_level(directions, lx, mx);
    if (directions != 0) put_level(directions, ly, my);
    if (directions == 0) return true;
  } else if (analysable && classes == 2 && nc == 0 && n1 == 1 && n2 == 1) {
    // Each reference with its own loop: the ranges of the two subscripts must meet.
    std::uint32_t d1 = 7, d2 = 7;
    // The loops are not common to both references, so d1 and d2 have no place in the direction
    // word; only an empty one matters, as it proves independence.
    dep_two_index_test(k1, k2, form1.entries[static_cast<std::size_t>(own1[0])],
                       form2.entries[static_cast<std::size_t>(own2[0])], d1, d2, p.first_levels[own1[0]],
                       p.second_levels[own2[0]]);
    if (d1 == 0 || d2 == 0) {
      directions = 0;
      return true;
    }
  }
  constexpr std::uint32_t exact_forms = subform_analysable | subform_no_symbolic | subform_no_trip;
  // A symbolic or trip term keeps a form out of the exact test. What the class tests removed from
  // directions stays removed.
  if ((both & exact_forms) != exact_forms) {
    not_exact = true;
    return false;
  }
  if (dep_exact_test(form1, form2)) {
    directions = 0;
    return true;
  }
  // The solver's two masks are local and dropped; only its effect on directions is used.
  std::uint32_t e1 = pair_mask_not_exact, e2 = pair_mask_not_exact;
  dep_exact_test_solve(directions, e2, e1);
  if (!dep_exact_test_exact()) not_exact = true;
  return directions == 0;
}

int32_t dep_region_level_test(const reference_atom*, const reference_atom*, std::uint32_t&) { return 1; }

std::uint32_t dep_pair_last_directions() { return pts.last_directions; }

// The parameters put mask2 before mask1, while dep_dispatch_tests takes mask1 first. Both have the
// same type, so the compiler does not catch a swap.
int32_t dep_test_atom_pair(int32_t /*symbol*/, const reference_atom* ref1, const reference_atom* ref2,
                           std::uint32_t& directions, std::uint32_t& mask2, std::uint32_t& mask1, int64_t setup_a,
                           int64_t setup_b, bool& setup_flag) {
  oracle_set_pair_blocks(ref1, ref2);
  // Starts from the cautious answer: a null reference returns 1 with directions untouched and both
  // masks still marked not exact.
  mask1 = pair_mask_not_exact;
  mask2 = pair_mask_not_exact;
  setup_flag = false;
  if (ref1 == nullptr || ref2 == nullptr) return 1;
  dep_setup_pair(ref1, ref2, setup_flag, setup_a, setup_b);
  bool not_exact = false, any = false;
  int32_t result = 1;
  bool last = false;
  for (int32_t k = 0; !last && directions != 0; ++k) {
    // Giving up here keeps the directions reached so far and marks them inexact, so no
    // independence is claimed.
    if (k == position_limit) {
      not_exact = true;
      break;
    }
    bool test = false, identical = false;
    dep_next_subscript_pair(directions, test, identical, last);
    if (test && directions != 0) {
      any = true;
      if (dep_dispatch_tests(dep_pair_form1(), dep_pair_form2(), directions, mask1, mask2, not_exact)) directions = 0;
    }
    // Raised for each position walked, tested or not, so that the number follows the position in
    // the reference.
    int32_t& position = dep_pair_question_position();
    position = std::min(position + 1, dep_pair_max_question_positions);
  }
  if (directions != 0) {
    if (!not_exact) {
      mask1 &= ~pair_mask_not_exact;
      mask2 &= ~pair_mask_not_exact;
    } else if (any) {
      result = dep_region_level_test(ref1, ref2, directions);
    }
  }
  if (result < 2) pts.last_directions = directions;
  // Independence is a definite answer even if an earlier position was inexact, so the mark is
  // removed again; it is also removed when no position was tested.
  if (directions == 0 || !any) {
    mask1 &= ~pair_mask_not_exact;
    mask2 &= ~pair_mask_not_exact;
  }
  return result;
}

// Gives a distance only if `level` is the sole varying level and both forms have the same
// constant, nonzero coefficient there. False means that no distance is known, not that the
// references are independent.
bool dep_fallback_distance(const subscript_form& f1, const subscript_form& f2, int32_t level, int64_t& distance) {
  distance = 0;
  constexpr std::uint32_t need = subform_analysable | subform_no_symbolic;
  if ((f1.flags & need) != need || (f2.flags & need) != need) return false;
  if (level < 1 || level > dep_form_top_level) return false;
  for (int32_t l = 1; l <= dep_form_top_level; ++l)
    if (l != level && (varies_at(f1, l) || varies_at(f2, l))) return false;
  const subform_entry& e1 = f1.entries[static_cast<std::size_t>(level)];
  const subform_entry& e2 = f2.entries[static_cast<std::size_t>(level)];
  if (!varies_at(f1, level) || !varies_at(f2, level)) return false;
  if (e1.constant != e2.constant || e1.constant == 0 || count_of(e1) != 0 || count_of(e2) != 0 ||
      e1.trip_loop != nullptr || e2.trip_loop != nullptr || e1.flags != e2.flags)
    return false;
  const subform_entry& k1 = f1.entries[0];
  const subform_entry& k2 = f2.entries[0];
  // Equal symbolic parts cancel in the subtraction below; unequal ones would leave a symbol in the
  // distance.
  if (k1.trip_loop != k2.trip_loop || term_of(k1) != term_of(k2) || count_of(k1) != count_of(k2)) return false;
  int64_t step = 1;
  // A counter entry already advances by one per iteration, so step stays 1. Otherwise the loop
  // must have an invariant lower bound and a constant, nonzero step, which also keeps the division
  // below defined.
  if ((e1.flags & subform_entry_counter) == 0) {
    const loop_bound_record* r = loop_bound_record_of(dep_pair_levels().first_levels[level]);
    if (r == nullptr || !invariant_form(r->lower) || r->step.flags != subform_fresh || r->step.highest > 0 ||
        count_of(r->step.entries[0]) != 0 || r->step.entries[0].constant == 0)
      return false;
    step = r->step.entries[0].constant;
  }
  // a*i1 + k1 = a*i2 + k2: i1 - i2 = (k2 - k1) / a, in iterations divided by the step.
  const int64_t per_iteration = int64_t{e1.constant} * step;
  const int64_t difference = int64_t{k2.constant} - k1.constant;
  if (difference % per_iteration != 0) return false;
  distance = difference / per_iteration;
  return true;
}

void dep_test_pair_levels(const reference_atom* ref1, const reference_atom* ref2, std::uint32_t& directions,
                          int64_t setup_a, int64_t setup_b, level_dependence_result results[pair_result_levels],
                          bool& exact) {
  exact = true;
  for (int32_t l = 0; l < pair_result_levels; ++l) results[l] = level_dependence_result{};
  // Results are indexed from 0 and levels from 1. A level that allows only equality has distance
  // 0, so it counts as known before any position is tested.
  auto from_directions = [&](int32_t level) {
    const std::uint32_t f = dep_level_dirs(directions, level);
    results[level - 1].flags = f == dep_dir_equal ? f | level_distance_known : f;
  };
  // Pseudo references have no subscripts to walk; each level just takes its directions. The return
  // comes before any module is started, so there is nothing to undo.
  if (ref1 == nullptr || ref2 == nullptr || pseudo_reference(ref1) || pseudo_reference(ref2)) {
    for (int32_t l = 1; l <= pair_result_levels; ++l) from_directions(l);
    exact = false;
    return;
  }
  // Remembers which modules this call starts, since only those are reset at the end; a caller that
  // has them running keeps its state.
  const bool exact_started = !exactdep_initialised();
  const bool facts_started = !ddglobal_initialised();
  if (exact_started) exactdep_module_init();
  if (facts_started) ddglobal_module_init();
  dep_pairsetup_module_init();
  bool identical = false;
  dep_setup_pair(ref1, ref2, identical, setup_a, setup_b);
  const int32_t common = std::clamp(dep_pair_levels().common_levels, 0, pair_result_levels);
  for (int32_t l = 1; l <= common; ++l) from_directions(l);
  constexpr std::uint32_t exact_forms = subform_analysable | subform_no_symbolic | subform_no_trip;
  bool any = false, last = false;
  for (int32_t k = 0; !last && directions != 0; ++k) {
    if (k == position_limit) {
      exact = false;
      break;
    }
    bool test = false;
    dep_next_subscript_pair(directions, test, identical, last);
    if (!test || directions == 0) continue;
    any = true;
    const subscript_form& f1 = dep_pair_form1();
    const subscript_form& f2 = dep_pair_form2();
    const std::uint32_t both = f1.flags & f2.flags;
    if (constant_only(f1) && constant_only(f2)) {
      bool ignored = false;
      if ((both & subform_analysable) != 0) constant_subscripts(f1, f2, directions, ignored);
      else exact = false;
      continue;
    }
    // The distance is asked for at a single level, so both forms must have the same highest one.
    if ((both & exact_forms) != exact_forms || f1.highest != f2.highest) {
      exact = false;
      continue;
    }
    const int32_t level = f1.highest;
    if (dep_exact_test(f1, f2)) {
      directions = 0;
      break;
    }
    int64_t distance = 0;
    // dep_exact_distance is consulted only if the exact test was applied to this position;
    // otherwise the distance is worked out from the coefficients.
    const bool known = dep_exact_test_applied() ? dep_exact_distance(level, distance)
                                                : dep_fallback_distance(f1, f2, level, distance);
    if (!dep_exact_test_exact()) exact = false;
    // Levels beyond the common ones have no shared iteration to measure, and a distance outside 32
    // bits would not survive the cast below.
    if (!known || level > common || distance < INT32_MIN || distance > INT32_MAX) continue;
    level_dependence_result& r = results[level - 1];
    // The distance is the first iteration minus the second: a[i] against a[i+1] meets when i1 = i2
    // + 1, so it is 1 and the direction is greater.
    const std::uint32_t sign = distance < 0 ? dep_dir_less : distance == 0 ? dep_dir_equal : dep_dir_greater;
    // All positions must hold at once. For a[i][i] against a[i+1][i+2] the first gives 1 and the
    // second 2, which no iteration pair satisfies, so the references are independent. Without an
    // earlier distance, the sign must still be among the directions allowed at the level.
    if ((r.flags & level_distance_known) != 0 ? r.distance != distance : (dep_level_dirs(directions, level) & sign) == 0) {
      directions = 0;
      break;
    }
    // Narrows only the result of this level; the direction word keeps its bits.
    r.flags = sign | level_distance_known;
    r.distance = static_cast<int32_t>(distance);
  }
  // With no position tested, the results rest on the incoming directions alone.
  if (!any) exact = false;
  if (directions == 0)
    for (int32_t l = 0; l < pair_result_levels; ++l) results[l] = level_dependence_result{};
  // The loop above is left by break rather than return so that this clean-up runs whenever the
  // modules were started. The nest is released before the module holding its facts is reset.
  dep_pair_nest_clear();
  if (facts_started) {
    dep_pair_nest_release();
    ddglobal_module_reset();
  }
  if (exact_started) exactdep_module_reset();
}

}  // namespace lor
