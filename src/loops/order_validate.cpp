/*
 * Decides whether a candidate loop order can stand by lowering its statements' forms and parallel
 * levels until a round changes nothing. The entry routine resets the shared state, prepares the
 * statements, builds the loop tables and hands over to a loop of rounds. In a round, the sweep
 * tallies per loop which statements run it serially or in parallel, then the tree walks test
 * bodies, jumps and temporaries. A pass that lowers something sets the shared changed flag, which
 * asks for another round, while a failed test rejects the order at once. The statement states keep
 * their lowered values either way.
 */
#include "loops/order_validate.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <vector>

#include "c_layer/variant.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/index_expressions.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "induction/arrayref.hpp"
#include "induction/structexp.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/loop_records.hpp"
#include "loops/loop_temporaries.hpp"
#include "loops/stretch_order.hpp"
#include "parallel/loop_reasons.hpp"

namespace lor {

namespace {

struct order_validate_state {
  bool initialised = false;
  loop_nest_tree* tree = nullptr;
  int32_t first = 0;
  int32_t last = 0;
  // Counts rounds from 1; the trip count test, the collecting of induction updates and the
  // demotion of cycle-broken conditional statements run in round 1 only.
  int32_t iteration = 0;
  // Cleared at the start of a round; still false at its end means the states have settled.
  bool changed = false;
  int32_t depth = 0;               // conditional depth of the statement sweep
  int32_t construct_start = 0;     // the outermost open conditional construct
  int32_t construct_end = 0;
  std::vector<int32_t> induction;  // induction updates, the last added at the back
  bool result = false;
  order_validation_switches switches;
};
order_validate_state& vs() {
  static order_validate_state s;
  return s;
}

void internal_error(const char* text) { msg_report_p1(msg_internal_error, cs(text)); }

bool counted_opener(int32_t s) {
  return order_kind_opens(order_kind(s)) && (order_flags(s) & stmt_flag_conditional_assignment) == 0;
}

// A statement without a state counts as 0 levels, so a test such as k < levels_of(...) fails for
// it and nothing is lowered.
int32_t levels_of(const full_stmt_states& states, int32_t s) { return states.holds(s) ? states[s].parallel_levels : 0; }

// The usage records of the loops around s, innermost first.
template <class F>
void each_loop_record(const order_statement_owners& owners, int32_t s, F&& visit) {
  // The visitor returns true to go on to the next loop outward and false to stop.
  order_each_enclosing_loop(owners, s, [&](loop_nest_tree* tree, int32_t e) {
    return visit(tree, e, loop_temporaries_usage(tree->entry(e).loop));
  });
}

// The loops around s from the innermost outward before the first one that answers the test.
template <class F>
int32_t loops_before(const order_statement_owners& owners, int32_t s, F&& stop) {
  // With three loops around s, the result is 1 when the middle one is the first to answer, 0 when
  // the innermost does, and 3 when none does.
  int32_t k = 0;
  each_loop_record(owners, s, [&](loop_nest_tree*, int32_t, loop_usage_record& u) {
    if (stop(u)) return false;
    ++k;
    return true;
  });
  return k;
}

// Marks the loops that run s serially with its k parallel levels: serial member.
void mark_serial_members(const order_statement_owners& owners, int32_t s, int32_t k) {
  // Parallel levels are counted from the innermost loop outward. With k = 1 in a nest of three,
  // the innermost loop is passed over and the outer two are marked. Marks of several statements
  // add up until clear_serial_members runs, which is how a group or construct finds the loops that
  // some member runs serially.
  each_loop_record(owners, s, [&](loop_nest_tree*, int32_t, loop_usage_record& u) {
    if (k < 1) {
      u.serial_member = 1;
    } else {
      --k;
    }
    return true;
  });
}

void clear_serial_members() {
  std::vector<loop_usage_record>& usage = loop_temporaries_usage_records();
  for (std::size_t n = 1; n < usage.size(); ++n) usage[n].serial_member = 0;
}

// Sets the changed flag only when the levels were really lowered; setting it on every call would
// keep iterate from settling.
void lower(full_stmt_states& states, int32_t s, int32_t k) {
  if (states.holds(s) && order_lower_levels(states[s], k)) vs().changed = true;
}

// The marks of the group step that an earlier validation left in the group words.
void clear_group_marks(int32_t first, int32_t last) {
  // A negative word means that group_step has already handled the group. Turning -7 back into 7
  // lets the sweep, which starts groups on positive words, handle it again under the new order.
  for (int32_t s = first; s <= last; ++s) {
    const int32_t w = full_group_word(s);
    if (w < 0) full_group_set_word(s, -w);
  }
}

// Class-3 (then class-4) statements inside conditional constructs run serially.
void conditional_prepass(full_stmt_states& states, int32_t first, int32_t last, stmt_state_class cls) {
  int32_t depth = 0;
  for (int32_t s = first; s <= last; ++s) {
    const int32_t kind = order_kind(s);
    // Depth changes before the test below, so an opener already counts as inside its own construct
    // while the closer of the outermost one counts as outside. The floor of 0 keeps an unmatched
    // closer from hiding the next construct.
    if (counted_opener(s)) {
      ++depth;
    } else if (order_kind_closes(kind)) {
      depth = std::max(depth - 1, 0);
    }
    if (depth > 0 && states.holds(s) && stmt_state_class_of(states[s].code) == cls) order_make_serial(states[s]);
  }
}

// The group of s: every member runs at most at the levels that the loops its members run serially
// leave to all of them.
void group_step(full_stmt_states& states, const order_statement_owners& owners, int32_t s) {
  // Works in three walks over the ring: mark the loops that members run serially, cut each member
  // at the first marked loop around it, then bring all down to the smallest level count found. The
  // marks must be complete before any member is cut, since a later member may mark a loop of an
  // earlier one.
  clear_serial_members();
  const int32_t start = full_group_next(s) != 0 ? full_group_next(s) : s;
  const int32_t bound = dep_item_count() + 1;
  auto each_member = [&](auto&& visit) {
    int32_t steps = 0;
    // The walk begins after s and ends with s, so a lone statement is visited once. A zero link,
    // or more steps than there are dependence items, means a broken ring and would otherwise loop
    // on.
    for (int32_t m = start;; m = full_group_next(m)) {
      if (m == 0 || ++steps > bound) internal_error("group ring does not close");
      visit(m);
      if (m == s) break;
    }
  };
  // The negated word keeps the sweep from starting the same group again when it reaches another
  // member.
  const int32_t w = full_group_word(s);
  if (w > 0) full_group_set_word(s, -w);
  each_member([&](int32_t m) {
    if (m != s) {
      const int32_t mw = full_group_word(m);
      if (mw > 0) full_group_set_word(m, -mw);
    }
    if (!states.holds(m)) return;
    int32_t k = 0;
    // A member below the pending form has no parallel levels, so k stays 0 and all the loops
    // around it are marked.
    if (states[m].code < stmt_state_pending) {
      states[m].parallel_levels = 0;
    } else {
      k = states[m].parallel_levels;
    }
    mark_serial_members(owners, m, k);
  });
  int32_t least = 999999999;
  each_member([&](int32_t m) {
    int32_t k = loops_before(owners, m, [](const loop_usage_record& u) { return u.serial_member != 0; });
    // A member left with no levels does not pull the minimum down to 0; it is lowered by itself.
    if (k > 0) {
      least = std::min(least, k);
      k = least;
    }
    if (k < levels_of(states, m)) lower(states, m, k);
  });
  // The second walk used a running minimum, so early members may still be too high: counts of 3
  // and then 2 leave the first at 3, and the last walk lowers it to 2. The large start value means
  // that no member kept a level, which makes the minimum 0.
  if (least == 999999999) least = 0;
  each_member([&](int32_t m) {
    if (levels_of(states, m) > 0 && levels_of(states, m) > least) lower(states, m, least);
  });
}

// The index symbol of a loop's DO statement when its index cell holds a plain symbol reference.
int32_t loop_index_symbol(const block_record* loop) {
  if (loop == nullptr || loop->block_first == nullptr) return 0;
  expression_node *index = nullptr, *lower_bound = nullptr, *upper_bound = nullptr, *step = nullptr;
  full_loop_control_parts(loop->block_first, index, lower_bound, upper_bound, step);
  if (index == nullptr) return 0;
  const expression_node* ref = index->left_node();
  return ref != nullptr && ref->type_of_operation == op_ref_def ? ref->right_value() : 0;
}

// An IF keeps only the parallel levels of the loops inside the first loop its condition varies in.
void invariant_condition_limit(full_stmt_states& states, const order_statement_owners& owners, int32_t s) {
  const statement_record* st = order_statement(s);
  if (st == nullptr || !states.holds(s)) return;
  // Loops beyond these levels already run the IF serially, so the walk stops there. An IF with 3
  // levels whose condition first varies in the second loop outward gets k = 1 and is lowered to 1;
  // one varying in the innermost loop drops to 0.
  const int32_t levels = states[s].parallel_levels;
  int32_t k = 0;
  order_each_enclosing_loop(owners, s, [&](loop_nest_tree* tree, int32_t e) {
    if (k >= levels) return false;
    const block_record* loop = tree->entry(e).loop;
    if (Variant(st->stmt_expression, loop, loop_index_symbol(loop), true)) return false;
    ++k;
    return true;
  });
  if (k < levels) lower(states, s, k);
}

// The statements of a construct run at most at the levels of the loops none of them runs serially.
void construct_check(full_stmt_states& states, const order_statement_owners& owners, int32_t end) {
  order_validate_state& v = vs();
  clear_serial_members();
  bool loop_inside = false;
  // The closing statement itself is left out of both passes. All marks are set in the first pass
  // before the second lowers anything, because a serial statement late in the construct also
  // limits those ahead of it.
  for (int32_t t = v.construct_start; t < end; ++t) {
    if (!states.holds(t)) continue;
    if (states[t].code == stmt_state_loop_head) {
      loop_inside = true;
    } else if (states[t].code >= stmt_state_serial && !order_state4_closer(states, t)) {
      mark_serial_members(owners, t, states[t].parallel_levels);
    }
  }
  // Marking all loops around the construct's opener leaves its statements at most the levels of
  // loops that lie inside the construct.
  if (!v.switches.order_validation && loop_inside)
    each_loop_record(owners, v.construct_start, [](loop_nest_tree*, int32_t, loop_usage_record& u) {
      u.serial_member = 1;
      return true;
    });
  for (int32_t t = v.construct_start; t < end; ++t) {
    if (!states.holds(t) || states[t].code < stmt_state_serial || order_state4_closer(states, t)) continue;
    const int32_t k = loops_before(owners, t, [](const loop_usage_record& u) { return u.serial_member != 0; });
    if (k < states[t].parallel_levels) lower(states, t, k);
  }
  // A zero construct_end means that no construct waits to be checked, and depth 0 lets the next
  // opener start a new one.
  v.depth = v.construct_start = v.construct_end = 0;
}

void statement_sweep(full_stmt_states& states, const order_statement_owners& owners) {
  order_validate_state& v = vs();
  for (int32_t s = v.first; s <= v.last; ++s) {
    if (!states.holds(s)) continue;
    const std::uint32_t flags = order_flags(s);
    const int32_t kind = order_kind(s);
    const int32_t st = states[s].code;
    if (st >= stmt_state_pending || (st == stmt_state_serial && !order_kind_closes(kind))) {
      // Runs before k is read, so that a statement made serial here is tallied in its new form.
      if (v.switches.min_iterations && order_min_iterations_test(v.iteration, s, states, owners)) v.changed = true;
      int32_t k = states[s].parallel_levels;
      each_loop_record(owners, s, [&](loop_nest_tree*, int32_t, loop_usage_record& u) {
        if (k < 1) {
          u.serial_seen = 1;
        } else {
          // Induction updates leave no parallel mark, so that induction_updates can recognise
          // loops which only they run in parallel.
          if ((flags & stmt_flag_induction_update) == 0) u.parallel_seen = 1;
          --k;
        }
        return true;
      });
    }
    // Collected in one round only; adding them again in later rounds would fill the list with
    // duplicates.
    if (v.iteration == 1 && (flags & stmt_flag_induction_update) != 0) v.induction.push_back(s);
    const int32_t w = full_group_word(s);
    const bool grouped = w > 0 && w != s;
    if ((flags & stmt_flag_writes_temporary) != 0 || grouped) group_step(states, owners, s);
    if (v.iteration == 1 && states[s].code == stmt_state_cycle_broken && v.depth > 0) {
      // Read before the call, which changes the state. A statement that had no levels to lose does
      // not call for another round.
      const bool had_levels = states[s].parallel_levels > 0;
      order_make_serial(states[s]);
      if (had_levels) v.changed = true;
    }
    if (order_kind_opens(kind)) {
      const bool intrinsic = (flags & stmt_flag_conditional_assignment) != 0;
      const bool unconditional = (flags & stmt_flag_if_unconditional) != 0;
      if (!intrinsic && !unconditional) {
        if (v.depth == 0) {
          v.depth = 1;
          v.construct_start = s;
          v.construct_end = 0;
        } else {
          ++v.depth;
        }
        if (!v.switches.invariant_if_limit) invariant_condition_limit(states, owners, s);
      } else if (!intrinsic) {
        // An unconditional IF starts no construct of its own, but inside an open one it must be
        // counted so that its closer does not end the outer construct early. At depth 0 it is not
        // counted, and the floor below absorbs its closer.
        if (v.depth > 0) ++v.depth;
      }
    } else if (order_kind_closes(kind)) {
      if (v.depth == 1) {
        // Depth stays 1 here; construct_check, called at the end of this same step, resets it.
        v.construct_end = s;
      } else {
        v.depth = std::max(v.depth - 1, 0);
      }
    }
    if (v.construct_end == s && s != 0) construct_check(states, owners, s);
  }
}

// Induction updates lose the levels of loops that only they run in parallel.
void induction_updates(full_stmt_states& states, const order_statement_owners& owners) {
  // Goes from the last update added to the first and cuts each at the first loop that some
  // statement runs serially and no other kind of statement runs in parallel. An update with 2
  // levels whose outer loop is such a loop drops to 1.
  const std::vector<int32_t>& list = vs().induction;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const int32_t u = *it;
    const int32_t k =
        loops_before(owners, u, [](const loop_usage_record& r) { return r.serial_seen != 0 && r.parallel_seen == 0; });
    if (k < levels_of(states, u)) lower(states, u, k);
  }
}

// True once a whole round changes nothing, false as soon as one test rejects the order.
bool iterate(full_stmt_states& states, order_statement_owners& owners) {
  order_validate_state& v = vs();
  const bool vector_pass = switch_block.vector_pass_switch != 0;
  const bool two_versions = switch_block.two_version_switch != 0;
  std::vector<loop_usage_record>& usage = loop_temporaries_usage_records();
  std::vector<block_record*>& levels = loop_temporaries_level_array();
  // Each changed iteration lowers some statement's form or levels; the bound only guards that.
  const int64_t bound = static_cast<int64_t>(v.last - v.first + 1) * (static_cast<int64_t>(levels.size()) + 1) + 1;
  for (;;) {
    v.changed = false;
    if (++v.iteration > bound) internal_error("validation does not settle");
    if (order_elseif_modes_differ(states, v.first, v.last)) return false;
    if (v.switches.branches) order_branch_regions(states, v.first, v.last);
    // A construct left open at the end of the last round must not carry over into this sweep.
    v.depth = v.construct_start = v.construct_end = 0;
    for (int32_t s = v.first; s <= v.last; ++s) {
      if (!states.holds(s)) continue;
      states[s].prev_link = 0;
      states[s].next_link = 0;
    }
    statement_sweep(states, owners);
    if (two_versions && loop_temporaries_group_under_question(states, v.first, v.last, owners)) return false;
    induction_updates(states, owners);
    if (!order_reorder_loop_bodies(v.tree, 1, states, true)) return false;
    loop_temporaries_make_jump_marks();
    std::fill(levels.begin(), levels.end(), nullptr);
    const bool jumps_ok = loop_temporaries_check_jump_spans(v.tree, 1, states, owners, true);
    // Freed before the result is tested, so that a rejected order leaves no marks behind.
    loop_temporaries_free_jump_marks();
    if (!jumps_ok) return false;
    for (std::size_t n = 1; n < usage.size(); ++n) usage[n].open_bits = usage_open_range | usage_open_temporaries;
    if (levels.size() > 1) levels[1] = nullptr;
    loop_temporaries_clear_flags();
    const int32_t temporaries = loop_temporaries_validate_walk(v.tree, 1, states, owners, true, false);
    // Zero rejects the order, and 2 reports that the walk changed something, so the earlier passes
    // must see it in another round.
    if (temporaries == 0) return false;
    if (temporaries == 2) v.changed = true;
    if (vector_pass) {
      // The walk above has used these fields, so the serial range walk starts from fresh ones.
      for (std::size_t n = 1; n < usage.size(); ++n) {
        usage[n].range_first = usage[n].range_last = usage[n].level = 0;
        usage[n].open_bits = usage_open_range | usage_open_temporaries;
      }
      if (levels.size() > 1) levels[1] = nullptr;
      if (!loop_temporaries_serial_ranges_walk(v.tree, 1, states, owners, true)) return false;
      for (std::size_t n = 1; n < usage.size(); ++n) usage[n].occurrence = 0;
      if (levels.size() > 1) levels[1] = nullptr;
      if (!loop_temporaries_check_loop_occurrences(v.tree, 1, states, true, false)) return false;
      loop_temporaries_limit_levels_walk(v.tree, 1, states, owners, v.changed, true);
    }
    if (order_demote_lone_output_only(states, owners, v.first, v.last)) v.changed = true;
    if (!v.changed) return true;
  }
}

}  // namespace

// The switches live in the shared state, so a caller sets them before validating; they last until
// order_validate_module_reset.
order_validation_switches& order_validation_settings() { return vs().switches; }

bool order_validate_loop_order(loop_nest_tree* tree, full_stmt_states& states, order_statement_owners& owners,
                               int32_t first, int32_t last, int32_t loop_count) {
  order_validate_state& v = vs();
  // Saved across the reset, which would otherwise return the caller's switches to their defaults.
  const order_validation_switches switches = v.switches;
  v = order_validate_state{};
  v.switches = switches;
  v.initialised = true;
  v.tree = tree;
  v.first = first;
  v.last = last;
  // Rejects before any statement, group word or table is touched.
  if (tree == nullptr || !tree->has_entry(1)) return false;
  clear_group_marks(first, last);
  structexp_expand_reference(states, owners, tree);
  loop_temporaries_mark_output_only(states, first, last);
  conditional_prepass(states, first, last, stmt_state_class::recurrence);
  conditional_prepass(states, first, last, stmt_state_class::group);
  arrayref_collect_subscripts(states, owners, first, last);
  loop_temporaries_module_init();
  // The rounds read the usage records and level array built here, so the tables must exist before
  // iterate. There is no return between here and the release, so a rejected order frees them too.
  loop_temporaries_make_tables(tree, last, loop_count);
  if (v.switches.branches) order_branch_serialize(first, last, states);
  v.result = iterate(states, owners);
  loop_temporaries_module_release();
  return v.result;
}

// Rounds started by the latest validation, including one that ended in rejection; 0 when the tree
// was missing or empty.
int32_t order_validation_iterations() { return vs().iteration; }

// Compares the statements inside a block IF with the levels and decision level of that IF. With
// the IF at 2 levels and a branch statement at 1, the END IF reports true if an ELSE IF was seen;
// without one the difference is accepted.
bool order_elseif_modes_differ(const full_stmt_states& states, int32_t first, int32_t last) {
  std::vector<int32_t> open;  // grows with the nesting of block IFs
  int32_t ref_levels = 0, ref_decision = 0;
  bool seen_else_if = false, mismatch = false;
  for (int32_t s = first; s <= last; ++s) {
    if (!states.holds(s)) continue;
    const int32_t kind = order_kind(s);
    if (kind == stmt_kind_block_if) {
      open.push_back(s);
      ref_levels = states[s].parallel_levels;
      ref_decision = states[s].decision_level;
    } else if (kind == stmt_kind_else_if) {
      seen_else_if = true;
    } else if (kind == stmt_kind_end_if) {
      if (!open.empty()) open.pop_back();
      // Statements after an inner END IF are compared with the enclosing block IF again.
      if (!open.empty()) {
        ref_levels = states[open.back()].parallel_levels;
        ref_decision = states[open.back()].decision_level;
      }
      if (seen_else_if && mismatch) return true;
      seen_else_if = mismatch = false;
    }
    if (!open.empty() && states[s].code >= stmt_state_serial && kind != stmt_kind_end_if &&
        (states[s].parallel_levels != ref_levels || states[s].decision_level != ref_decision))
      mismatch = true;
  }
  return false;
}

int32_t order_constant_trip_count(const block_record* loop) {
  if (loop == nullptr || loop->block_first == nullptr) return usage_trip_not_constant;
  expression_node *index = nullptr, *lower_bound = nullptr, *upper_bound = nullptr, *step = nullptr;
  full_loop_control_parts(loop->block_first, index, lower_bound, upper_bound, step);
  auto constant = [](const expression_node* e, int64_t& value) {
    if (e == nullptr || e->type_of_operation != op_constant) return false;
    value = e->left_value();
    return true;
  };
  int64_t lo = 0, hi = 0;
  if (!constant(lower_bound, lo) || !constant(upper_bound, hi)) return usage_trip_not_constant;
  // Bounds 1 and 10 give 10 trips, and a step of 2 then gives 10 / 2 = 5. A zero step is turned
  // away before the division.
  int64_t n = hi - lo + 1;
  int64_t by = 0;
  if (indexexpr_valid(step) && constant(step, by)) {
    if (by == 0) return usage_trip_not_constant;
    n /= by;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

bool order_min_iterations_test(int32_t iteration, int32_t s, full_stmt_states& states,
                               const order_statement_owners& owners) {
  // The threshold comes from the innermost loop around s, while the product covers all loops that
  // s runs in parallel. With a threshold of 64, loops of 4 and 8 trips give 32, so s becomes
  // serial and the loop's original record gets the reason and the 64.
  if (iteration != 1 || !states.holds(s) || !owners.holds(s) || owners[s].tree == nullptr) return false;
  const full_loop_record& e = owners[s].tree->entry(owners[s].entry);
  const int64_t v = e.loop != nullptr ? e.loop->min_vector_length : 0;
  if (v < 1 || states[s].parallel_levels < 1) return false;
  int64_t product = 1;
  int32_t k = states[s].parallel_levels;
  order_each_enclosing_loop(owners, s, [&](loop_nest_tree* tree, int32_t n) {
    if (k <= 0) return false;
    --k;
    loop_usage_record& u = loop_temporaries_usage(tree->entry(n).loop);
    // The count is kept in the usage record, so later statements in the same loop do not work it
    // out again.
    if (u.trip_count == usage_trip_unknown) u.trip_count = order_constant_trip_count(tree->entry(n).loop);
    // Without a positive count there is no product to compare, and the statement keeps its levels.
    if (u.trip_count < 1) {
      product = -1;
      return false;
    }
    // The cap lies just above the 32-bit range, so the next multiplication by a 32-bit count still
    // fits in 64 bits.
    product = std::min<int64_t>(product * u.trip_count, static_cast<int64_t>(INT32_MAX) + 1);
    return true;
  });
  if (product >= v || product < 1) return false;
  order_make_serial(states[s]);
  if (original_loop_record* orig = e.loop->orig_loop; orig != nullptr) {
    orig->vector_reason = cand_reason_few_iterations;
    orig->vector_reason_parameter = static_cast<int32_t>(v);
  }
  return true;
}

bool order_demote_lone_output_only(full_stmt_states& states, const order_statement_owners& owners, int32_t first,
                                   int32_t last) {
  std::map<int32_t, int32_t> marks;  // by block number
  auto loop_of = [&](int32_t s) -> int32_t {
    // Statements without a usable loop entry share the key 0.
    if (!owners.holds(s) || owners[s].tree == nullptr || !owners[s].tree->has_entry(owners[s].entry)) return 0;
    return block_ptr_to_num(owners[s].tree->entry(owners[s].entry).loop, true);
  };
  for (int32_t s = first; s <= last; ++s) {
    if (!states.holds(s)) continue;
    const int32_t code = states[s].code;
    const int32_t mark = code == stmt_state_pending       ? 1
                         : code == stmt_state_cycle_broken ? 2
                         : code >= stmt_state_cycle_free   ? 3
                                                           : 0;
    if (mark == 0) continue;
    int32_t& m = marks[loop_of(s)];
    // The highest mark wins: one cycle-free statement raises its loop to 3 and protects the
    // cycle-broken ones there, while pending ones (1) do not.
    m = std::max(m, mark);
  }
  bool any = false;
  for (int32_t s = first; s <= last; ++s) {
    if (!states.holds(s) || states[s].code != stmt_state_cycle_broken) continue;
    // Such a definition keeps its form, though it has already counted towards its loop's mark.
    if ((order_flags(s) & stmt_flag_fwdsub_definition) != 0) continue;
    const auto it = marks.find(loop_of(s));
    if (it == marks.end() || it->second != 2) continue;
    order_make_serial(states[s]);
    any = true;
  }
  return any;
}

namespace {

// Whether t is a landing of the jump j: a labelled statement (not kind 80) right after one of j's
// targets.
bool landing_of(int32_t t, const statement_record* j) {
  const statement_record* st = order_statement(t);
  if (st == nullptr || st->label == 0 || st->type_of_statement == stmt_kind_target || st->lexical_pred == nullptr)
    return false;
  // The flow edge ends at the statement just before the landing, so the predecessor is compared
  // and not t itself.
  for (int32_t k = 0; k < j->flow_succ_count; ++k)
    if (j->flow_succs[k] == st->lexical_pred) return true;
  return false;
}

}  // namespace

// Looks for an anti dependence from a jump to a statement at or before one of the jump's landings.
// With a jump at 10, a sink at 12 and a landing at 15, every statement in the range at pending or
// above becomes serial; a landing at 11 does not count for that arc.
void order_branch_serialize(int32_t first, int32_t last, full_stmt_states& states) {
  for (int32_t j = first; j <= last; ++j) {
    const statement_record* js = order_statement(j);
    if (js == nullptr || !order_kind_jumps(js->type_of_statement)) continue;
    int32_t arcs_of = j;
    // For the GOTO of a logical IF, the arcs are taken from the IF statement just ahead of it.
    if (js->type_of_statement == stmt_kind_goto && j - 1 >= first && order_kind(j - 1) == stmt_kind_logical_if)
      arcs_of = j - 1;
    const dependence_item* item = dep_item(arcs_of);
    bool found = false;
    for (const dependence_arc* a = item != nullptr ? item->dependences_from : nullptr; a != nullptr && !found;
         a = a->next_out) {
      if ((a->kind_state & dep_kind_anti) == 0 || a->sink_item <= j) continue;
      for (int32_t t = std::max(j, a->sink_item); t <= last && !found; ++t) found = landing_of(t, js);
    }
    if (found) {
      for (int32_t s = first; s <= last; ++s)
        if (states.holds(s) && states[s].code >= stmt_state_pending) order_make_serial(states[s]);
      // The whole range has been made serial, so further jumps could add nothing.
      return;
    }
  }
}

// Gives all statements from a jump to its last landing one form and the smallest level count among
// them. Levels of 2 and 1 with equal forms become 1; differing forms, or a count of 0, make the
// region pending with 0 levels. It runs ahead of the sweep, so the same round works with the
// result.
void order_branch_regions(full_stmt_states& states, int32_t first, int32_t last) {
  int32_t depth = 0;
  for (int32_t s = first; s <= last; ++s) {
    const int32_t kind = order_kind(s);
    if (kind == stmt_kind_block_if) ++depth;
    if (kind == stmt_kind_end_if) --depth;
    const statement_record* js = order_statement(s);
    if (js == nullptr || !order_kind_jumps(kind) || !states.holds(s)) continue;
    int32_t e = s;
    for (int32_t t = s; t <= last; ++t)
      if (landing_of(t, js)) e = t;
    int32_t ref_levels = 0, ref_state = 0;
    bool agree = false;
    if (!(e == s && states[s].code == stmt_state_cycle_free)) {
      ref_levels = states[s].parallel_levels;
      ref_state = states[s].code;
      agree = ref_levels > 0;
    }
    for (int32_t u = s; u <= e; ++u) {
      if (!order_really_executes(states, u)) continue;
      ref_levels = std::min(ref_levels, states[u].parallel_levels);
      if (states[u].code != ref_state) agree = false;
    }
    if (!agree || ref_levels < 1) {
      ref_state = stmt_state_pending;
      ref_levels = 0;
    }
    for (int32_t u = s; u <= e; ++u) {
      // Serial and lower forms are left as they are.
      if (!states.holds(u) || states[u].code <= stmt_state_serial) continue;
      // The region takes the common form; a form or level never rises.
      if (ref_state <= states[u].code) states[u].code = ref_state;
      states[u].parallel_levels = std::min(states[u].parallel_levels, ref_levels);
    }
    depth = 0;
  }
  // Depth restarts at 0 after a jump, so a jump inside a block IF lets the END IF take it to -1.
  // If it is still negative at the end, everything above serial in the range is made serial.
  if (depth < 0)
    for (int32_t s = first; s <= last; ++s)
      if (states.holds(s) && states[s].code > stmt_state_serial) order_make_serial(states[s]);
}

// Clears the switches as well, unlike the reset at the start of a validation.
void order_validate_module_reset() { vs() = order_validate_state{}; }

}  // namespace lor
