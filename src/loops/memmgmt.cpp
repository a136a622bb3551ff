/*
 * Drives two passes over the statements of the current unit that find loop nests and hand them to
 * the restructuring code. Each phase brings up the modules it needs, scans for assignments in
 * innermost blocks, and climbs from there to the outermost block that still qualifies. The first
 * phase passes the nest to one of the two memory algorithms, the second to outer unrolling. A
 * climb returns the statement behind the nest, and the scan goes on from there.
 */
#include "loops/memmgmt.hpp"

#include <utility>
#include <vector>

#include "foundation/abstract_data.hpp"
#include "foundation/heap.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/global_utilities.hpp"
#include "ir/program_units.hpp"
#include "ir/stmt_queries.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/loop_invariance.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/memalg1.hpp"
#include "loops/memalg2.hpp"
#include "loops/memorder.hpp"
#include "loops/memory_management_data.hpp"
#include "loops/nest_tests.hpp"
#include "loops/outer_unroll.hpp"
#include "loops/perfect_nesting.hpp"
#include "loops/temputil.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"
#include "parallel/parloop.hpp"

namespace lor {
namespace {

// The modules a phase initialises, in their order; each is cleared at the end only when the
// phase initialised it.
struct module_entry {
  bool (*initialised)();
  void (*init)();
  void (*clear)();
};
// A null clear marks a module that stays initialised after the phase even when the phase started
// it.
const module_entry phase_modules[] = {
    {memdata_initialised, memdata_module_init, memdata_clear_initialised},
    {globalutil_initialised, globalutil_module_init, nullptr},
    {adt_initialised, adt_module_init, nullptr},
    {temputil_initialised, temputil_module_init, temputil_clear_initialised},
    {looplist_initialised, looplist_init, looplist_clear_initialised},
    {perfect_nesting_initialised, perfect_nesting_module_reset, perfect_nesting_clear_initialised},
    {temp_pool_initialised, temp_pool_init, temp_pool_clear_initialised},
    {memorder_initialised, memorder_module_init, memorder_clear_initialised},
    {parloop_initialised, parloop_init, parloop_clear_initialised},
    {nest_tests_initialised, nest_tests_module_init, nest_tests_clear_initialised},
};
constexpr int32_t module_count = sizeof(phase_modules) / sizeof(phase_modules[0]);

template <class Walk>
void run_phase(Walk walk) {
  if (current_unit_globals.root_block == nullptr) return;
  Lqqmrk();
  bool started[module_count] = {};
  for (int32_t i = 0; i < module_count; ++i)
    if (!phase_modules[i].initialised()) {
      phase_modules[i].init();
      started[i] = true;
    }
  walk();
  for (int32_t i = 0; i < module_count; ++i)
    if (started[i] && phase_modules[i].clear != nullptr) phase_modules[i].clear();
  heap_release();
}

// Calls f on a block before its inner blocks. Siblings are looped over and only nesting recurses,
// so the recursion goes as deep as the nest.
template <class F>
void for_each_block(block_record* first, F f) {
  for (block_record* b = first; b != nullptr; b = b->block_next) {
    f(b);
    for_each_block(b->block_inner, f);
  }
}

// The range test relies on the order of the enumerators: a kind inserted between forall and
// doall_group would count as a loop.
bool is_loop_kind(int32_t k) {
  return k == block_kind_wrapped_loop || (k >= block_kind_forall && k <= block_kind_doall_group);
}
bool is_concurrent(int32_t k) { return k == block_kind_doall || k == block_kind_doall_group; }

// The statement walk of both phases.
void walk(bool phase_b) {
  block_fill_scratch2(0);  // the excluding-statement word the nest test records in
  block_record* root = current_unit_globals.root_block;
  // Counts the open while loops, and in phase b the open boxes. They are taken off the block
  // depth: an assignment at depth 3 inside one of them leaves 2 and qualifies, one at depth 2 does
  // not.
  int32_t open = 0;
  statement_record* s = root->block_first;
  while (s != nullptr && s != root->block_last) {
    // Only the default successor; a climb or a skipped region replaces it, so that the scan does
    // not go back into a nest it has dealt with.
    statement_record* next = s->lexical_succ;
    const int32_t kind = s->type_of_statement;
    block_record* b = s->block;
    // Tested first, so a protected statement neither starts a climb nor changes the open count.
    if ((s->stmt_flags & stmt_flag_protected) != 0) {
    } else if (kind == stmt_kind_assignment && b != nullptr && b->block_inner == nullptr &&
               b->block_depth - open > 1 && (phase_b || (s->stmt_flags & 0x4u) == 0) &&
               (s->stmt_flags & 0x40u) == 0 && !expr_references_whole_array(s->stmt_expression)) {
      // A nest under a user's directive keeps its loop order: the directive's loop must stay
      // the one it parallelizes.
      if (block_under_directive(b) || nest_has_excluding_statement(b, true, phase_b, phase_b))
        next = b->block_last->lexical_succ;
      else
        next = phase_b ? memmgmt_phase_b_climb(b) : memmgmt_phase_a_climb(b);
    } else if (kind == stmt_kind_do_while || (phase_b && kind == stmt_kind_begin_box)) {
      ++open;
    } else if (((kind == stmt_kind_enddo || kind == stmt_kind_end_do) && b != nullptr && b->block_kind == block_kind_while) ||
               (phase_b && kind == stmt_kind_end_box)) {
      // Ordinary loops can end with the same statement kinds but were not counted on entry, hence
      // the test for a while block.
      --open;
    } else if (kind == stmt_kind_begin_expanded_reversible) {
      // Passes over the region up to its end statement and resumes behind it, stopping early at
      // the last statement of the root.
      while (next != nullptr && next != root->block_last && next->type_of_statement != stmt_kind_end_expanded_reversible)
        next = next->lexical_succ;
      if (next != nullptr && next != root->block_last) next = next->lexical_succ;
    }
    s = next;
  }
}

}  // namespace

// The zero-trip flag must be set, not clear, and the comparison against the whole mask demands
// both feature bits; one alone is not enough.
bool memmgmt_block_flags_pass(const block_record* b) {
  return (b->block_flags & (block_flag_early_exit | block_flag_entered_from_outside)) == 0 &&
         (b->block_flags2 & (block_flag2_not_optimized | block_flag2_no_interchange)) == 0 &&
         (b->block_flags2 & block_flag2_zero_trip) != 0 &&
         (b->feature_flags & (feature_roundoff_3 | feature_scalaropt_3)) == (feature_roundoff_3 | feature_scalaropt_3);
}

void memmgmt_phase_a() {
  run_phase([] {
    memmgmt_phase_a_walk();
    // Must follow the walk: the climb stops at a wrapped loop around a concurrent one but passes a
    // forall there, so converting the kinds earlier would shorten the nests found.
    if (switch_block.vector_mode != 0) stmtlist_unmark_kinds(current_unit_globals.root_block);
  });
}

void memmgmt_phase_b() {
  run_phase([] {
    parloop_prune_empty_loops(nullptr);
    memmgmt_phase_b_walk();
    parloop_fix_one_trip_loops(0);
  });
}

// The index test reads each loop's invariance target; nothing before this phase computes them in
// this kernel (the per-loop reference sets are a seam), so the walk computes them first.
// The later phases keep reading the placement blocks as they found them, so those come back after.
void memmgmt_phase_a_walk() {
  std::vector<std::pair<block_record*, block_record*>> kept;
  for_each_block(current_unit_globals.root_block, [&](block_record* b) { kept.emplace_back(b, b->related_block); });
  loop_invariance_targets(nullptr);
  walk(false);
  // A block whose kind is none by now is left as it is, and blocks created during the walk are not
  // in the list, so they keep their own value.
  for (auto& [b, related] : kept)
    if (b->block_kind != block_kind_none) b->related_block = related;
}
void memmgmt_phase_b_walk() { walk(true); }

// Climbs at most ten blocks and stops at the first that fails a test, so outer ends an unbroken
// chain of qualifying loops. If the inner block itself fails, nothing is changed and the scan
// continues behind it.
statement_record* memmgmt_phase_a_climb(block_record* inner) {
  block_record* outer = nullptr;
  bool concurrent_passed = false;
  block_record* below = nullptr;
  int32_t count = 0;
  for (block_record* b = inner; b != nullptr && count < 10; b = b->block_outer, ++count) {
    if (!memmgmt_block_flags_pass(b) || !is_loop_kind(b->block_kind)) break;
    // An ordinary loop around a concurrent one ends the climb; the reverse order may continue.
    if (b->block_kind == block_kind_wrapped_loop && concurrent_passed) break;
    if (below != nullptr && !nest_tightly_nested(below, b, true)) break;
    if (!nest_index_test(inner, b)) break;
    concurrent_passed |= is_concurrent(b->block_kind);
    outer = below = b;
  }
  if (outer == nullptr) return inner->block_last->lexical_succ;
  memmgmt_nest(outer, inner);
  return outer->block_last->lexical_succ;
}

// Differs from the first climb in that boxes may be part of the chain and each level is checked
// for excluding statements, in place of the tight-nesting and index tests.
statement_record* memmgmt_phase_b_climb(block_record* inner) {
  block_record* outer = nullptr;
  bool concurrent_passed = false;
  int32_t count = 0;
  for (block_record* b = inner; b != nullptr && count < 10; b = b->block_outer, ++count) {
    if (!memmgmt_block_flags_pass(b) || !(is_loop_kind(b->block_kind) || b->block_kind == block_kind_box)) break;
    if (b->block_kind == block_kind_wrapped_loop && concurrent_passed) break;
    if (nest_has_excluding_statement(b, true, true, true)) break;
    concurrent_passed |= is_concurrent(b->block_kind);
    outer = b;
  }
  if (outer == nullptr) return inner->block_last->lexical_succ;
  // Read before the nest is handed over, because unrolling may change it and the next line may
  // make outer a different block.
  statement_record* after = outer->block_last->lexical_succ;
  // A box is not a loop, so the nest handed on starts at the box's child that leads to inner.
  if (outer->block_kind == block_kind_box) outer = nest_child_on_path(outer, inner);
  outer_unroll_nest(outer, inner);
  return after;
}

int32_t memmgmt_nest(block_record* outermost, block_record* innermost) {
  // Clears the statement recorded on the outermost block before the early return, so this happens
  // for a single loop too.
  if (outermost != nullptr) block_set_excluding_statement(outermost, nullptr);
  if (innermost == outermost || innermost == nullptr || outermost == nullptr) return 1;
  if (memdata_setup(outermost, innermost, true)) {
    // Exactly one processor selects the serial algorithm; any other value, 0 included, selects the
    // concurrent one.
    if (option_cells.int_value[resolution_cells::int_processors] == 1)
      memmgmt_algorithm_two(outermost, innermost);
    else
      memmgmt_algorithm_one(outermost, innermost);
  }
  // Stands outside the condition so that the teardown also runs after a failed setup. Its answer
  // alone decides the result: 0 if true, 1 if not.
  return memdata_teardown() ? 0 : 1;
}

// Turns outer vector kinds back into their plain forms; a block with no inner block keeps its
// kind. Blocks inside a converted one are not visited.
void stmtlist_unmark_kinds(block_record* first) {
  for (block_record* b = first; b != nullptr; b = b->block_next) {
    if (b->block_inner == nullptr) continue;
    if (b->block_kind == block_kind_forall) {
      b->block_kind = block_kind_wrapped_loop;
      // The first and last statements change together with the block kind, so that the statement
      // list and the block tree describe the same loop.
      b->block_first->type_of_statement = stmt_kind_do;
      b->block_last->type_of_statement = stmt_kind_enddo;
    } else if (b->block_kind == block_kind_doall_group) {
      b->block_kind = block_kind_doall;
      b->block_first->stmt_marks &= ~stmt_mark_vector;
    } else {
      stmtlist_unmark_kinds(b->block_inner);
    }
  }
}


}  // namespace lor
