/*
 * Takes one loop nest from its numbered loops to a chosen ordering, loop marks and a rebuild.
 * full_process_nest drives the steps in a fixed order: it numbers the loops into the first tree,
 * has alternative orderings made, runs the cycle step on innermost loops, and lets
 * full_choose_order try orderings in work arrays and copy each winner into the best arrays. The
 * marking functions read those best states, so they must follow the choice. The single state st
 * carries the range, counters and marks between steps and is refilled for each nest, so one nest
 * must finish before the next starts.
 */
#include "parallel/full_nest.hpp"

#include <memory>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/arc_report.hpp"
#include "ir_analysis/engine_lists.hpp"
#include "ir_analysis/loop_records.hpp"
#include "loops/order_choice.hpp"
#include "loops/order_expand.hpp"
#include "loops/order_search.hpp"
#include "loops/order_validate.hpp"
#include "loops/stretch_order.hpp"
#include "loops/stride_order.hpp"
#include "loops/vector_optimizer.hpp"
#include "parallel/concurrentize.hpp"
#include "parallel/full_cycles.hpp"
#include "parallel/full_engine.hpp"
#include "parallel/loop_reasons.hpp"
#include "parallel/version_choice.hpp"

namespace lor {
namespace {

struct fullnest_state {
  block_record* outer = nullptr;
  loop_nest_tree* tree = nullptr;
  int32_t loops = 0;
  int32_t first = 0;
  int32_t last = 0;
  bool optimize_4 = false;  // bit 0x8 of the outer block's option levels
  bool concurrentize = false;
  // Set when the outermost block is itself an innermost loop of some tree and went through
  // full_cycles; without vector mode it is set outright.
  bool outermost_examined = false;
  // Set when the chosen ordering places the outermost block under another loop; this keeps the
  // marking step from giving up.
  bool outer_moved_inward = false;
  // Counted at each selection, before validation, so rejected orderings use up the limit too.
  int32_t tried = 0;
  std::vector<full_loop_marks> marks;  // by loop number; entry 0 unused
  // The trees' own state arrays of the cycle step; they live until the next nest.
  std::vector<std::unique_ptr<full_stmt_states>> tree_states;
  full_nest_outcome outcome;
};
fullnest_state st;

constexpr std::uint32_t optimize_4 = 0x8;

bool vector_on() { return switch_block.vector_mode != 0; }
bool concurrency_on() { return switch_block.concurrent_mode != 0; }

int32_t list_length(const loop_nest_tree* first) {
  int32_t n = 0;
  for (const loop_nest_tree* t = first; t != nullptr; t = t->next) ++n;
  return n;
}

// Reason 26 with the limit, on the sides the pass works for.
void too_many_orderings(block_record* b) {
  original_loop_record* o = b->orig_loop;
  if (o == nullptr) return;
  const int32_t limit = full_nest_order_limit();
  if (vector_on()) {
    o->vector_reason = cand_reason_too_many_orderings;
    o->vector_reason_parameter = limit;
  }
  if (concurrency_on()) {
    o->concurrent_reason = cand_reason_too_many_orderings;
    o->concurrent_reason_parameter = limit;
  }
}

// Covers st.first to st.last, so it may be called only once the nest's loops are numbered.
void report_dependences(block_record* b) {
  arc_question_target target{0, b->block_first};
  dep_arcs_in_range(st.first, st.last, &target);
}

bool reached_from_jump(const statement_record* s) {
  for (int32_t i = 0; i < s->flow_pred_count; ++i)
    if (s->flow_preds[i] != nullptr && order_kind_jumps(s->flow_preds[i]->type_of_statement)) return true;
  return false;
}

// The statements of a loop's range outside its directly nested loops, stretch by stretch.
template <class F>
void each_own_stretch(loop_nest_tree* tree, int32_t e, F&& take) {
  // A loop's first child directly follows it in the tree, so a deeper level at e + 1 means there
  // is one. With consecutive item numbers, a loop over 1..9 around a loop over 3..6 gives take(1,
  // 2, inner) and then take(7, 9, 0). A stretch may be empty, its end before its start, and the
  // callback has to check for that.
  const full_loop_record& r = tree->entry(e);
  int32_t start = r.first_stmt;
  if (e < tree->count && tree->entry(e + 1).level == r.level + 1) {
    for (int32_t c = e + 1; tree->has_entry(c); c = tree->entry(c).next_sibling) {
      const full_loop_record& inner = tree->entry(c);
      take(start, item_number_before(inner.first_stmt), c);
      start = item_number_after(inner.last_stmt, true);
      if (inner.next_sibling == 0) break;
    }
  }
  take(start, r.last_stmt, 0);
}

}  // namespace

// Reads the kind first and the statement flags only for kinds the switch doesn't settle, so
// structural statements get the same code whatever their flags say.
int32_t full_initial_state(const statement_record* s) {
  const int32_t k = s->type_of_statement;
  switch (k) {
    case stmt_kind_end_logical_if:
    case stmt_kind_end_if:
    case stmt_kind_end_logical_where:
    case stmt_kind_end_where: return stmt_state_serial;
    case stmt_kind_do:
    case stmt_kind_forall:
    case stmt_kind_forall2:
    case stmt_kind_doall:
    case stmt_kind_do_reduction:
    case stmt_kind_do_recurrence: return stmt_state_loop_head;
    case stmt_kind_enddo:
    case stmt_kind_end_forall:
    case stmt_kind_end_doall:
    case stmt_kind_end_do_reduction:
    case stmt_kind_end_do_recurrence:
    case stmt_kind_end_do: return stmt_state_loop_end;
    case stmt_kind_null: return stmt_state_label;
    case stmt_kind_continue: {
      // A CONTINUE right after a target takes over that target's answer: it is serial if a jump
      // leads to the target, and a mere label otherwise or when it has no predecessor.
      const statement_record* p = s->flow_pred_count > 0 ? s->flow_preds[0] : nullptr;
      return p != nullptr && p->type_of_statement == stmt_kind_target && reached_from_jump(p) ? stmt_state_serial
                                                                                           : stmt_state_label;
    }
    case stmt_kind_target: return reached_from_jump(s) ? stmt_state_serial : stmt_state_label;
    default: break;
  }
  // With vector mode on, a statement turns serial here only when no active mode can take it. If
  // both modes are on and only the not-vector flag is set, it stays pending, since concurrency is
  // still possible; with vector mode alone it is serial.
  if (vector_on() && (s->stmt_flags & stmt_flag_not_vector) != 0 &&
      (!concurrency_on() || (s->stmt_flags & stmt_flag_not_concurrent) != 0))
    return stmt_state_serial;
  return stmt_state_pending;
}

// One sweep in statement order, with cur the loop the sweep is in and next the loop it will enter.
// For loop 1 over 1..6 around loop 2 over 2..5, statements 1 and 6 go to loop 1 and 2 to 5 go to
// loop 2.
void full_map_statements(loop_nest_tree* tree, int32_t last, order_statement_owners& owners) {
  if (tree == nullptr || tree->count < 1) return;
  auto first_child = [&](int32_t e) { return e < tree->count && tree->entry(e + 1).parent == e ? e + 1 : 0; };
  int32_t cur = 1;
  int32_t next = first_child(1);
  for (int32_t s = 1; s <= last; ++s) {
    // Loops are entered before the owner is stored and left after it, so a loop's first and last
    // statements belong to the loop itself. Both steps repeat because several loops can start or
    // end on one statement.
    while (next != 0 && s == tree->entry(next).first_stmt) {
      cur = next;
      next = first_child(cur);
    }
    if (owners.holds(s)) owners[s] = order_statement_owner{tree, cur};
    while (cur != 0 && s == tree->entry(cur).last_stmt) {
      next = tree->entry(cur).next_sibling;
      // The root has no parent; stopping here keeps cur on a real entry.
      if (tree->entry(cur).parent == 0) break;
      cur = tree->entry(cur).parent;
    }
  }
}

void full_cycles_walk_tree(loop_nest_tree* tree, int32_t n) {
  for (loop_nest_tree* t = tree; t != nullptr; t = t->next_alternative) {
    for (int32_t e = n; t->has_entry(e); ++e) {
      full_loop_record& r = t->entry(e);
      const bool innermost = !(e < t->count && t->entry(e + 1).level == r.level + 1);
      if (!innermost) {
        // A loop with inner loops isn't examined for cycles here; its cycle range is simply its
        // whole range.
        r.cycle_first = r.first_stmt;
        r.cycle_last = r.last_stmt;
      } else {
        // Each tree gets its own states on first need, because the same statement can come out
        // differently in another ordering. The tree holds a bare pointer, while st.tree_states
        // owns the array.
        if (t->saved_states == nullptr) {
          st.tree_states.push_back(std::make_unique<full_stmt_states>());
          full_stmt_states* own = st.tree_states.back().get();
          own->make(st.first, st.last);
          t->saved_states = own;
          t->restoring = 1;
        }
        full_stmt_states& states = *t->saved_states;
        block_record* b = r.loop;
        if (b != nullptr && (b->block_flags & block_flag_vector_candidate) != 0 &&
            (b->block_flags2 & block_flag2_directive_inside) == 0) {
          // Only a vector candidate with no directive inside is examined; the statements of other
          // innermost loops are set to pending below.
          full_cycles(t, e, states, r.cycle_first, r.cycle_last);
          if (b == st.outer) st.outermost_examined = true;
        } else {
          for (int32_t s = r.first_stmt; s <= r.last_stmt; ++s)
            if (states.holds(s)) states[s].code = stmt_state_pending;
        }
      }
      // An entry's alternative trees are walked from the entry whose number equals this loop's
      // level: for a level 2 loop the walk starts at entry 2.
      for (loop_nest_tree* a = r.first_alternative; a != nullptr; a = a->next_alternative)
        full_cycles_walk_tree(a, r.level);
    }
    if (t != tree) break;  // the alternatives of a tree are walked one by one from the entry
  }
}

bool full_cycles_all_trees(loop_nest_tree* first) {
  st.outermost_examined = false;
  full_cycles_walk_tree(first, 1);
  return st.outermost_examined;
}

bool full_choose_order(int32_t first, int32_t last, loop_nest_tree* tree, full_nest_arrays& best, block_record* outer) {
  (void)outer;
  // 1, 2, 3.
  for (int32_t s = best.states.low; s <= best.states.high; ++s) {
    // Clears what an earlier ordering could have left, as the stride comparison and the marking
    // step read these fields.
    full_stmt_state& x = best.states[s];
    x.parallel_levels = 0;
    x.list_record = nullptr;
    x.decision_level = 0;
    x.loop_cells = nullptr;
    const dependence_item* item = dep_item(s);
    // full_initial_state reads its statement unchecked, so an item without one is given the label
    // code here.
    x.code = item != nullptr && item->item_statement != nullptr ? full_initial_state(item->item_statement)
                                                                 : stmt_state_label;
  }
  best.owners.make(1, last);
  best.loop_cells.make_for(tree->count);
  full_map_statements(tree, last, best.owners);
  // 4, 5.
  full_nest_arrays work;
  // The trials write to work, so a rejected ordering leaves the best one so far untouched.
  work.states = best.states;
  work.owners = best.owners;
  work.loop_cells.make_for(tree->count);
  vector_optimizer_module_init();
  full_group_statements(first, last);
  // 6.
  bool accepted = false;
  st.tried = 0;
  while (order_choose_ordering(tree, 1) == 0) {
    ++st.tried;
    // Going over the limit discards even an ordering accepted earlier. With a limit of 2, the
    // third selection makes tried 3 and ends the search unaccepted, and full_process_nest
    // recognises the case by tried being above the limit.
    if (st.tried > full_nest_order_limit()) {
      accepted = false;
      break;
    }
    // Fresh cells for each trial, so that nothing concurrentize noted for the previous ordering
    // carries over.
    work.loop_cells.make_for(tree->count);
    if (!order_validate_loop_order(tree, work.states, work.owners, first, last, tree->count)) continue;
    if (concurrency_on()) {
      bool allowed = true;
      // In a nest of one loop, a cycle-free statement that already has a parallel level has used
      // the only loop there is, so concurrentization is skipped for this ordering.
      if (vector_on() && tree->count == 1)
        for (int32_t s = first; s <= last && allowed; ++s)
          if (work.states.holds(s) && work.states[s].code >= stmt_state_cycle_free && work.states[s].parallel_levels > 0)
            allowed = false;
      if (allowed && st.concurrentize)
        concurrentize(work.states, work.owners, work.loop_cells, tree->count, first, last, 0);
    }
    // A false answer means the best arrays still hold the better ordering, and the trial is
    // dropped without copying.
    if (!stride_order_loops(work.states, best.states, work.owners, best.owners, work.loop_cells, best.loop_cells, first,
                            last))
      continue;
    accepted = true;
    for (int32_t s = first; s <= last; ++s) {
      full_stmt_state& b = best.states[s];
      const full_stmt_state& w = work.states[s];
      // Codes below pending in the best arrays, such as those fixed by statement kind, are kept;
      // the other fields are taken over regardless.
      if (b.code >= stmt_state_pending) b.code = w.code;
      b.parallel_levels = w.parallel_levels;
      b.prev_link = w.prev_link;
      b.next_link = w.next_link;
      b.list_record = w.list_record;
      b.decision_level = w.decision_level;
      b.loop_cells = w.loop_cells;
      best.owners[s] = work.owners[s];
    }
    order_link_nest_tree(tree, 1);
    for (int32_t n = 1; n <= tree->count; ++n) {
      best.loop_cells[n].sync_groups = work.loop_cells[n].sync_groups;
      best.loop_cells[n].worst_serialized = work.loop_cells[n].worst_serialized;
    }
  }
  // 7.
  vector_optimizer_module_clear_initialised();
  return accepted;
}

void full_mark_statement_levels(int32_t first, int32_t last, int32_t loop, loop_nest_tree* tree,
                                const full_stmt_states& states) {
  for (int32_t s = first; s <= last; ++s) {
    if (!states.holds(s) || states[s].code < stmt_state_serial) continue;
    // The levels are spent from the innermost loop outwards. A statement with one parallel level
    // in loop 2 inside loop 1 marks loop 2 parallel somewhere and loop 1 partly serial.
    int32_t k = states[s].parallel_levels;
    const int32_t v = states[s].decision_level;
    // The step count bounds the climb by the number of entries, so a broken parent chain can't
    // loop forever.
    for (int32_t e = loop, steps = 0; e != 0 && tree->has_entry(e) && steps <= tree->count; ++steps) {
      const full_loop_record& r = tree->entry(e);
      const int32_t n = full_loop_number(r.loop);
      if (n >= 1 && n < static_cast<int32_t>(st.marks.size())) {
        full_loop_marks& m = st.marks[static_cast<std::size_t>(n)];
        if (k > 0) {
          m.parallel_somewhere = true;
          --k;
        } else {
          m.partly_serial = true;
        }
        if (r.level == v) m.last_level = true;
      }
      if (r.loop == st.outer && r.parent != 0) st.outer_moved_inward = true;
      e = r.parent;
    }
  }
}

void full_mark_walk_loops(loop_nest_tree* tree, int32_t loop, const full_stmt_states& states, bool all_siblings) {
  for (int32_t e = loop; tree != nullptr && tree->has_entry(e); e = tree->entry(e).next_sibling) {
    const full_loop_record& r = tree->entry(e);
    // Where the ordering continues in another tree, that tree's entries stand in for this loop and
    // everything below it, so the walk moves there and takes the siblings too.
    if (r.child_tree != nullptr) {
      full_mark_walk_loops(r.child_tree, r.level, states, true);
    } else {
      // each_own_stretch already goes through the directly nested loops one by one, so each is
      // walked without its siblings; otherwise later siblings would be marked again.
      each_own_stretch(tree, e, [&](int32_t a, int32_t b, int32_t inner) {
        if (a >= 1 && b >= a) full_mark_statement_levels(a, b, e, tree, states);
        if (inner != 0) full_mark_walk_loops(tree, inner, states, false);
      });
    }
    if (!all_siblings) break;
  }
}

bool full_mark_loop_kinds(int32_t loops, loop_nest_tree* tree, const full_stmt_states& states) {
  // One slot more than there are loops, since loop numbers start at 1.
  st.marks.assign(static_cast<std::size_t>(loops) + 1, full_loop_marks{});
  st.outer_moved_inward = false;
  full_mark_walk_loops(tree, 1, states, false);
  // The nest's loops as first numbered: the first tree's entries.
  loop_nest_tree* first = full_nest_trees().first;
  auto each_loop = [&](auto&& visit) {
    for (int32_t e = 1; first != nullptr && first->has_entry(e); ++e) {
      block_record* b = first->entry(e).loop;
      const int32_t n = full_loop_number(b);
      if (b == nullptr || b->orig_loop == nullptr || n < 1 || n > loops) continue;
      visit(b, st.marks[static_cast<std::size_t>(n)]);
    }
  };
  bool give_up = false;
  each_loop([&](block_record* b, const full_loop_marks& m) {
    // Checked in a pass of its own before the records are touched, so giving up leaves flags and
    // reasons as they were.
    if (!m.parallel_somewhere && b == st.outer && st.optimize_4 && !m.last_level && !st.outer_moved_inward)
      give_up = true;
  });
  if (give_up) return false;
  each_loop([&](block_record* b, const full_loop_marks& m) {
    original_loop_record* o = b->orig_loop;
    if (m.last_level) o->origloop_flags |= origloop_flag_concurrent;
    if (!m.parallel_somewhere) {
      // Reasons of 3 and above were set earlier and are kept; only lower values are replaced.
      if (o->vector_reason < 3) o->vector_reason = cand_reason_scalar_best;
      if (o->concurrent_reason < 3) o->concurrent_reason = cand_reason_scalar_best;
    } else if (m.partly_serial) {
      // One loop can be parallel for some statements and serial for others; it then gets the
      // partly-vector flag instead of the vector flag.
      o->origloop_flags |= origloop_flag_partly_vector;
    } else {
      o->origloop_flags |= origloop_flag_vector;
    }
  });
  return true;
}

const std::vector<full_loop_marks>& full_marks() { return st.marks; }
const full_nest_outcome& full_last_nest() { return st.outcome; }

bool full_process_nest(block_record* nest, block_record*& new_block, bool concurrentize_allowed) {
  new_block = nullptr;
  // 1.
  st.outer = nest;
  st.tree = nullptr;
  // The previous nest's trees point into these arrays, so the trees are cleared below before
  // anything walks them again.
  st.tree_states.clear();
  st.marks.clear();
  st.outcome = full_nest_outcome{};
  st.concurrentize = concurrentize_allowed;
  st.optimize_4 = (nest->feature_flags & optimize_4) != 0;
  st.outermost_examined = false;
  st.tried = 0;
  // 2.
  full_nest_trees_clear();
  const int32_t counted = full_count_loops(nest);
  loop_nest_tree* tree = order_new_nest_tree(counted);
  full_number_loops(nest, tree);
  st.tree = tree;
  st.loops = tree->count;
  st.outcome.loops = st.loops;
  if (st.loops < 1) return false;
  // 3.
  st.first = tree->entry(1).first_stmt;
  st.last = tree->entry(1).last_stmt;
  const int32_t limit = full_nest_order_limit();
  // 4.
  if (full_engine_loop_ordering() != 0 && st.loops >= 2) {
    // Two ways to make the alternatives, both under the same limit. The expansion goes from the
    // highest loop number down, so inner loops have their alternatives before the loops around
    // them.
    if (!full_engine_settings().order_strategy) {
      order_expand_settings().limit = limit;
      for (int32_t n = st.loops; n >= 1; --n) {
        order_build_nest_trees(tree, n);
        full_loop_record& r = tree->entry(n);
        if (r.first_alternative != nullptr) r.current_alternative = r.first_alternative;
      }
      order_expand_nest_tree(tree, 1);
    } else {
      order_search_queues(limit);
    }
  }
  st.outcome.trees = list_length(full_nest_trees().first);
  // 5.
  if (st.outcome.trees > limit) {
    // Stops before the costly cycle step; the later check on st.tried catches nests whose trees
    // combine into more orderings than the trees themselves number.
    too_many_orderings(nest);
    return false;
  }
  // 6.
  if (vector_on())
    full_cycles_all_trees(tree);
  else
    st.outermost_examined = true;
  // 7.
  if (st.loops == 1 && !st.outermost_examined && (nest->block_flags & block_flag_concurrent_candidate) == 0) {
    if (original_loop_record* o = nest->orig_loop) {
      o->vector_reason = cand_reason_no_parallelism;
      o->concurrent_reason = cand_reason_no_parallelism;
      o->vector_reason_parameter = 0;
      o->concurrent_reason_parameter = 0;
    }
    report_dependences(nest);
    return false;
  }
  // 8.
  full_nest_arrays arrays;
  // Starts at 1 and not at st.first, to match the owner map, which is also made from 1.
  arrays.states.make(1, st.last);
  const bool accepted = full_choose_order(st.first, st.last, tree, arrays, nest);
  st.outcome.orderings_tried = st.tried;
  st.outcome.accepted = accepted;
  bool result = false;
  // Tested before accepted, so that a nest over its limit gets reason 26 and not the scalar
  // reason.
  if (st.tried > limit) {
    // 9.
    too_many_orderings(nest);
  } else if (accepted) {
    // 10.
    if (full_mark_loop_kinds(st.loops, tree, arrays.states)) {
      // new_block may stay null although the nest was rebuilt, so callers must go by the returned
      // flag.
      new_block = full_choose_two_version(nest, tree, arrays.states);
      result = true;
    } else {
      st.outcome.gave_up = true;
    }
  } else {
    // 11.
    if (original_loop_record* o = nest->orig_loop) {
      if (o->vector_reason < 3) o->vector_reason = cand_reason_scalar_best;
      if (o->concurrent_reason < 3) o->concurrent_reason = cand_reason_scalar_best;
    }
    report_dependences(nest);
  }
  // 12.
  concurrentize_release_nest();
  st.outcome.rebuilt = result;
  return result;
}

// Also frees the cycle states that trees point to, so no tree of the last nest may be walked
// afterwards.
void fullnest_module_reset() { st = fullnest_state{}; }

}  // namespace lor
