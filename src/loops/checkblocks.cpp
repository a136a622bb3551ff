// Checkblocks: the pass set-up, the level scan, the pairwise test, groups and single boxes.
#include "loops/checkblocks.hpp"

#include "c_layer/inputtrans.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/nest_window.hpp"
#include "dependence/pointer_analysis.hpp"
#include "foundation/heap.hpp"
#include "foundation/switch_block.hpp"
#include "induction/origsym.hpp"
#include "ir/block_delete.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/global_utilities.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/temputil.hpp"
#include "restructure/region_flow_links.hpp"
#include "symbolic/questions.hpp"

namespace lor {
namespace {

// Walks the block tree of the current unit level by level and looks for neighbouring loops that
// can be fused. The blocks of a level, seen through boxes, become a linked list of
// fusion_candidate records; runs of compatible neighbours are cut from it and either go to the
// group test or are enclosed in a box, and the scan then descends into the loops that were not
// absorbed. The state here remembers which modules the pass started and which switch and alias
// level it changed, so that its end can undo just that. Block operands are remapped and single
// boxes dissolved after the whole scan.
struct checkblocks_state {
  bool counters_initialised = false;
  bool fusiondata_initialised = false;
  bool saved_two_version = false;
  std::uint8_t two_version = 0;
  int32_t alias_level = -1;  // -1: not lowered
  bool started_globalutil = false;
  bool started_fusiondata = false;
  bool started_inputtrans = false;
};
checkblocks_state st;

// Class 0 keeps a block out of fusion. The other numbers are compared for equality alone, so a
// DOALL can join a DOALL but not a wrapped loop.
int32_t loop_class_of(int32_t kind) {
  switch (kind) {
    case block_kind_wrapped_loop: return 1;
    case block_kind_doall: return 2;
    case block_kind_forall: return 3;
    case block_kind_recurrence: return 4;
    case block_kind_reduction: return 5;
    default: return 0;
  }
}

// The next block of the sequence through boxes: the stack holds the boxes entered.
block_record* next_in_sequence(block_record* b, std::vector<block_record*>& boxes) {
  b = b->block_next;
  for (;;) {
    // The last block of one box may also end the boxes around it, so boxes are left until one has
    // a successor. On return the top of the stack is the innermost box holding the block, which
    // the scan stores in its record.
    while (b == nullptr && !boxes.empty()) {
      b = boxes.back()->block_next;
      boxes.pop_back();
    }
    if (b == nullptr || b->block_kind != block_kind_box) return b;
    if (b->block_inner == nullptr) return nullptr;  // an empty box ends the sequence
    boxes.push_back(b);
    b = b->block_inner;
  }
}

// Runs after the whole level is finished, because a member's final index value is compared with
// the index_value of earlier records in its group.
void dispose_copies(fusion_candidate* r) {
  expr_dispose(r->lower);
  expr_dispose(r->upper);
  expr_dispose(r->step);
  expr_dispose(r->trip);
  expr_dispose(r->index_value);
}

bool option_words_differ(const block_record* a, const block_record* b) {
  constexpr std::uint32_t levels = feature_optimize_levels | feature_roundoff_levels | feature_scalaropt_levels |
                                   feature_hli_levels;
  // The fused loop lives on in the first member's block, so a body made under other options would
  // change its settings on the way. Of feature_flags just the level bits count; the other words
  // must be equal as a whole.
  return a->block_flags2 != b->block_flags2 || a->block_flags3 != b->block_flags3 ||
         (a->feature_flags & levels) != (b->feature_flags & levels) || a->strip_length != b->strip_length ||
         a->collapse_value != b->collapse_value || a->cthreshold != b->cthreshold ||
         a->order_limit != b->order_limit || a->min_vector_length != b->min_vector_length ||
         a->minconcurrent != b->minconcurrent || a->minvectorconcurrent != b->minvectorconcurrent ||
         a->inherited_word != b->inherited_word || a->unroll != b->unroll || a->unroll2 != b->unroll2 ||
         a->unroll3 != b->unroll3 || a->arc_limit != b->arc_limit ||
         a->max_invariant_if_growth != b->max_invariant_if_growth ||
         a->each_invariant_if_growth != b->each_invariant_if_growth || a->bounds_tail_word != b->bounds_tail_word;
}

// A box over exactly one block whose chain of first inner blocks has no block with a sibling.
bool single_chain_box(const block_record* box) {
  // A box over one loop with one loop inside gives true; a box over a loop that holds two sibling
  // loops gives false, and so does an empty box.
  const block_record* only = box->block_inner;
  if (only == nullptr || only->block_next != nullptr) return false;
  for (const block_record* b = only->block_inner; b != nullptr; b = b->block_inner)
    if (b->block_next != nullptr) return false;
  return true;
}

void dissolve_box(block_record* box) {
  statement_record* begin = box->block_first;
  statement_record* end = box->block_last;
  block_record* parent = box->block_outer;
  // Statements that hang directly on the box move to its parent first; those of deeper blocks keep
  // their own block. The begin and end statements are deleted after this walk, since it starts
  // from one and stops at the other.
  for (statement_record* s = begin->lexical_succ; s != nullptr; s = s->lexical_succ) {
    if (s->block == box) s->block = parent;
    if (s == end) break;
  }
  delete_statement(begin);
  delete_statement(end);
  block_delete(box);
}

void remove_single_boxes() {
  std::vector<block_record*> boxes;
  // The boxes are gathered before one is dissolved, because dissolving deletes blocks from the
  // tree being walked.
  blocks_walk_preorder(current_unit_globals.root_block, [&](block_record* b) {
    if (b->block_kind == block_kind_box && single_chain_box(b)) boxes.push_back(b);
  });
  // Inner boxes first, so that a dissolved box never holds a box still to be dissolved.
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) dissolve_box(*it);
}

}  // namespace

void fusion_phase() {
  fusion_counters_init();
  checkblocks_pass();
  st.counters_initialised = false;
}

void fusion_counters_init() {
  st.counters_initialised = true;
  loopfusion_lists().remaps.clear();
  loopfusion_restore_all_doalls();
  loopfusion_lists().symbol_base = sym_count();
}

void checkblocks_fusion_data_init() { st.fusiondata_initialised = true; }

void checkblocks_pass() {
  block_record* root = current_unit_globals.root_block;
  if (root == nullptr) return;
  st.alias_level = -1;
  // Levels of 4 and above are held at 3 during the pass: with level 5 the state keeps 5 and the
  // last line puts it back. Otherwise alias_level stays -1 and nothing is restored.
  if (switch_block.pointer_analysis_switch != 0 && ptr_alias_level() >= 4) {
    st.alias_level = ptr_alias_level();
    ptr_set_alias_level(3);
  }
  Lqqmrk();
  if (!dep_arcs().initialised) dep_arcs_module_init();
  const bool questions = switch_block.question_switch != 0;
  if (questions && !questions_initialised()) questions_module_init();
  // Held at 0 until the end of the pass, where the saved value returns; a new exit between the two
  // points would have to restore it as well.
  st.two_version = switch_block.two_version_switch;
  switch_block.two_version_switch = 0;
  loopfusion_lists().remaps.clear();
  loopfusion_module_init();
  nest_window_module_init();
  blockset_module_init();
  // A module that was already running must survive the pass, so just the ones started here are
  // reset at the end. The flag has to be taken before the init call, which changes the answer.
  st.started_globalutil = !globalutil_initialised();
  if (st.started_globalutil) globalutil_module_init();
  st.started_fusiondata = !st.fusiondata_initialised;
  if (st.started_fusiondata) checkblocks_fusion_data_init();
  st.started_inputtrans = !inputtrans_initialised();
  if (st.started_inputtrans) inputtrans_module_init();
  temp_pool_init();
  if (!temputil_initialised()) temputil_module_init();
  origsym_module_init();
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) s->scratch1 = 0;
  // A nonzero scratch1 of a loop is later read as a pointer to its DOALL save record, so a value
  // left by another user of the word would be followed as an address.
  blocks_walk_preorder(root, [](block_record* b) { b->scratch1 = 0; });

  checkblocks_scan_level(root);

  // The remaps gathered during the scan are applied in one walk and freed after the last statement
  // has used them. Without a remap no box is dissolved either.
  if (!loopfusion_lists().remaps.empty()) {
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->type_of_statement <= stmt_kind_module_heading && s->stmt_expression != nullptr &&
          loopfusion_remap_block_operands_in(s->stmt_expression))
        s->stmt_flags |= stmt_flag_restructured;
    loopfusion_free_block_remaps();
    remove_single_boxes();
  }
  if (st.started_globalutil) globalutil_module_reset();
  if (st.started_fusiondata) st.fusiondata_initialised = false;
  if (st.started_inputtrans) inputtrans_module_reset();
  origsym_module_reset();
  temputil_clear_initialised();
  loopfusion_clear_initialised();
  nest_window_reset();
  dep_arcs().initialised = false;
  if (questions) questions_module_reset();
  switch_block.two_version_switch = st.two_version;
  heap_release();
  if (st.alias_level >= 0) ptr_set_alias_level(st.alias_level);
}

void checkblocks_scan_level(block_record* block) {
  if (block == nullptr) return;
  std::vector<block_record*> boxes;
  block_record* b = block;
  // Given a box, the scan starts with the first block inside it, and the box's own siblings follow
  // in the same sequence.
  if (b->block_kind == block_kind_box) {
    if (b->block_inner == nullptr) return;
    boxes.push_back(b);
    b = b->block_inner;
    // A box inside at the start is entered as the walk would.
    while (b != nullptr && b->block_kind == block_kind_box) {
      if (b->block_inner == nullptr) return;
      boxes.push_back(b);
      b = b->block_inner;
    }
  }
  std::vector<fusion_candidate*> records;
  for (; b != nullptr; b = next_in_sequence(b, boxes)) {
    auto* r = new fusion_candidate;
    r->block = b;
    r->box = boxes.empty() ? nullptr : boxes.back();
    // Blocks that cannot be fused still get a record, with class 0: they separate the loops on
    // either side, and their inner levels must be scanned too.
    if ((b->feature_flags & feature_scalaropt_2) != 0 && (b->block_flags2 & block_flag2_not_optimized) == 0)
      r->loop_class = loop_class_of(b->block_kind);
    if (r->loop_class != 0) {
      if (!loopfusion_qualifies(b, r->index_symbol, r->index_needed_after)) r->loop_class = 0;
    }
    if (r->loop_class != 0) r->index_copy = (sym_fetch(r->index_symbol)->flags & (flag_call_visible | flag_equivalenced)) != 0;
    if (!records.empty()) records.back()->next = r;
    records.push_back(r);
  }
  if (records.size() <= 1) {
    if (!records.empty() && records.front()->block->block_inner != nullptr)
      checkblocks_scan_level(records.front()->block->block_inner);
  } else {
    fusion_candidate* first = records.front();
    fusion_candidate* current = first;
    fusion_candidate* next = first->next;
    // From first to current, neighbouring pairs have passed the test. With A B C D and the pair
    // B-C refused, A-B is taken when C comes up, first moves to C, and C-D is taken at the end,
    // since a nil next counts as incompatible.
    for (;;) {
      if (checkblocks_incompatible_next(current, next)) {
        checkblocks_take_group(first, current);
        // Descending waits until the group was taken, so that inner loops brought together by a
        // fusion can meet as siblings in the surviving loop. Absorbed loops are passed over, as
        // their bodies now belong to that loop.
        for (fusion_candidate* r = first;; r = r->next) {
          if (!r->absorbed && r->block->block_inner != nullptr) checkblocks_scan_level(r->block->block_inner);
          if (r == current) break;
        }
        first = next;
      }
      current = next;
      if (current == nullptr) break;
      next = current->next;
    }
  }
  for (fusion_candidate* r : records) {
    dispose_copies(r);
    delete r;
  }
}

bool checkblocks_incompatible_next(fusion_candidate* current, fusion_candidate* next) {
  if (next == nullptr) return true;
  if (current->loop_class == 0 || next->loop_class == 0 || current->loop_class != next->loop_class) return true;
  const block_record* a = current->block;
  const block_record* b = next->block;
  if (option_words_differ(a, b)) return true;
  // A single one of these bits on either loop refuses the pair. The bits of `equal` may be set or
  // clear, but alike in both: the exclusive or leaves a bit where the loops differ.
  constexpr std::uint32_t refused = block_flag_entered_from_outside | block_flag_expanded_routine |
                                    block_flag_srlcd_single | block_flag_guarded;
  constexpr std::uint32_t equal = block_flags_parallel_candidates | 0x800000 | 0x1000000;
  if (((a->block_flags | b->block_flags) & refused) != 0 || ((a->block_flags ^ b->block_flags) & equal) != 0)
    return true;
  if ((a->block_flags & block_flag_fuse) == 0 || (b->block_flags & block_flag_fuse) == 0) return true;
  if (!loopfusion_adjacent_loops(current->block, next->block)) return true;
  const int32_t kind = loopfusion_fusion_kind(current, next);
  if (kind == fusion_kind_none) return true;
  // A mark still 0 means that current opens its run. Later members keep the mark they got as next,
  // which decides how their final index value is made.
  if (current->fusion_mark == 0) current->fusion_mark = fusion_kind_same_bounds;
  next->fusion_mark = kind;
  return false;
}

void checkblocks_take_group(fusion_candidate* first, fusion_candidate* last) {
  if (first == last) return;
  bool same_box = first->box != nullptr;
  bool any_box = false;
  for (fusion_candidate* r = first;; r = r->next) {
    if (r->box != first->box) same_box = false;
    if (r->box != nullptr) any_box = true;
    if (r == last) break;
  }
  // Fusion is tried when the whole run lies in one box or none of it lies in a box. A mixed run,
  // such as a plain loop followed by a boxed one, is not fused here but enclosed in a new box that
  // reaches from the loop to the old box.
  if (same_box) {
    checkblocks_fuse_group(first, last);
    return;
  }
  block_record* left = first->box != nullptr ? first->box : first->block;
  block_record* right = last->box != nullptr ? last->box : last->block;
  // The new box must span siblings, so a run whose ends have different parents is left as it is.
  if (left->block_outer != right->block_outer) return;
  if (!any_box) {
    checkblocks_fuse_group(first, last);
    return;
  }
  for (fusion_candidate* r = first->next;; r = r->next) {
    r->block->orig_loop = first->block->orig_loop;
    if (r == last) break;
  }
  block_record* box = block_enclose_in_box(left, right);
  box->orig_loop = first->block->orig_loop;
  block_sets_copy(first->block, box);
}

void checkblocks_module_reset() {
  // Drops the saved switch and alias level without putting them back, so it must not run while a
  // pass is in progress.
  st = checkblocks_state{};
  loopfusion_module_reset();
}

}  // namespace lor
