/*
 * Turns the region tree of a newly laid out loop nest back into blocks and returns the block to go
 * on with. The driver first settles the old loops, links the IF constructs and puts guards before
 * regions, then repairs the code after the loops and deletes loops through the modified-bounds
 * step. Unless suppressed, reductions, WHEREs and box pairs follow. The tree walks use an explicit
 * stack of pending siblings instead of recursion, and the steps communicate through the region
 * records and the statements, so their order matters.
 */
#include "restructure/unitfinish.hpp"

#include <vector>

#include "dependence/dependence_items.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/blocks.hpp"
#include "ir/global_utilities.hpp"
#include "ir/stmt_queries.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/reduction_nodes.hpp"
#include "restructure/afterdo.hpp"
#include "restructure/box_pairs.hpp"
#include "restructure/iftowhere.hpp"
#include "restructure/modifybounds.hpp"
#include "restructure/modrecur.hpp"

namespace lor {
namespace {

// Nothing survives a call: the walks keep their cursors on the stack.
void set_outer_count(block_record* block, fullmake_region_record* region) {
  // Takes one off the depth for the block itself and for each block around it, up to the related
  // block. Depth 3 with two blocks counted gives 1; the count stops at -1 however many blocks
  // remain.
  int32_t count = region->depth;
  for (block_record* b = block; b != nullptr && b != block->related_block && count >= 0; b = b->block_outer) --count;
  region->outer_count = count;
}

// Whether a loop's body begins at its continue target: every statement went to other regions.
bool loop_left_empty(const block_record* block) {
  const statement_record* h = block->block_first;
  return h != nullptr && h->flow_succ_count == 2 && h->flow_succs[0] != nullptr &&
         h->flow_succs[0]->type_of_statement == stmt_kind_target;
}

}  // namespace

void unitfinish_prepare_old_loops(block_record* block, bool top) {
  std::vector<block_record*> pending;
  if (block != nullptr) pending.push_back(block);
  bool first = true;
  while (!pending.empty()) {
    block_record* b = pending.back();
    pending.pop_back();
    // The sibling is saved before the block is handled, because dissolving the block may take its
    // links away. Only the starting block can have its siblings left out; those of its descendants
    // are always walked.
    if (b->block_next != nullptr && !(first && top)) pending.push_back(b->block_next);
    first = false;
    if (b->block_kind == block_kind_wrapped_loop) {
      if (fullmake_region_record* r = block_first_region(b); r != nullptr) {
        set_outer_count(b, r);
      } else if (loop_left_empty(b)) {
        // Reported first, while the header and its exit successor can still be read.
        msg_report_stmt(unitfinish_msg_empty_loop_deleted, b->block_first->flow_succs[1]);
        block_dissolve_loop(b, true);
        continue;
      }
    }
    if (b->block_inner != nullptr) pending.push_back(b->block_inner);
  }
}

void unitfinish_guard_block_starts(fullmake_region_record* first) {
  std::vector<fullmake_region_record*> pending;
  for (fullmake_region_record* r = first; r != nullptr || !pending.empty();) {
    if (r == nullptr) {
      r = pending.back();
      pending.pop_back();
      continue;
    }
    statement_record* s = r->first_stmt;
    if (s != nullptr && (s->type_of_statement == stmt_kind_block_if || s->type_of_statement == stmt_kind_where_block)) {
      statement_record* guard = nullptr;
      stmt_create(guard, stmt_kind_null, nullptr, s->line, 0, s, nullptr, false, nullptr, nullptr);
      r->first_stmt = guard;
      // First children that began at the same statement move to the same guard. Otherwise they
      // would start behind their parent's guard, and the walk would give each of them another one
      // when it reached them.
      for (fullmake_region_record* c = r->first_child; c != nullptr && c->first_stmt == s; c = c->first_child)
        c->first_stmt = guard;
    }
    if (r->next != nullptr) pending.push_back(r->next);
    r = r->first_child;
  }
}

void unitfinish_rewrite_reductions(fullmake_region_record* first) {
  std::vector<fullmake_region_record*> pending;
  for (fullmake_region_record* r = first; r != nullptr || !pending.empty();) {
    if (r == nullptr) {
      r = pending.back();
      pending.pop_back();
      continue;
    }
    // Queued ahead of the tests, so siblings are still visited when this region is empty or gets
    // rewritten.
    if (r->next != nullptr) pending.push_back(r->next);
    if (!region_nonempty(r)) {
      r = nullptr;
    } else if (r->kind == block_kind_reduction || r->kind == block_kind_recurrence) {
      modrecur_rewrite(r);
      r = nullptr;
    } else {
      r = r->first_child;
    }
  }
}

void unitfinish_where_regions(fullmake_region_record* first) {
  std::vector<fullmake_region_record*> pending;
  for (fullmake_region_record* r = first; r != nullptr || !pending.empty();) {
    if (r == nullptr) {
      r = pending.back();
      pending.pop_back();
      continue;
    }
    if (region_nonempty(r) && r->kind == block_kind_forall) iftowhere_convert(r->new_block);
    if (r->next != nullptr) pending.push_back(r->next);
    r = r->first_child;
  }
}

void unit_finish_lowered(block_record* root, fullmake_region_record*& regions, block_record*& out, bool suppress) {
  out = nullptr;
  // 1. The old loops.
  unitfinish_prepare_old_loops(root, true);

  // 2. IF constructs of the nest whose dependence graph is current (this nest).
  const bool init_here = !global_utilities_initialised();
  // Started only if nobody has done so, and reset below only in that case, so a caller's own
  // set-up survives.
  if (init_here) global_utilities_module_init();
  const block_record* region = dep_graph().region != nullptr ? dep_graph().region : root;
  stmt_link_if_constructs(region->block_first, region->block_last);
  if (init_here) global_utilities_module_reset();

  // 3, 4.
  unitfinish_guard_block_starts(regions);
  unit_repair_after_do(regions, root);

  // 5, 6.
  modifybounds_delete_loops(regions);
  if (!suppress) {
    unitfinish_rewrite_reductions(regions);
    unitfinish_where_regions(regions);
    box_pairs_bracket(regions);
  }

  // 7. The result.
  fullmake_region_record* f = regions;
  while (f != nullptr && !region_nonempty(f)) f = f->next;
  if (f == nullptr) return;
  out = (f->flags & region_flag_in_box) != 0 && f->new_block != nullptr ? f->new_block->block_outer : f->new_block;
  if (out == nullptr) return;

  // 8. Reduction nodes.
  for (statement_record* s = out->block_first; s != nullptr; s = s->lexical_succ) {
    if (reduction_stmt_has_node(s)) reduction_stmt_normalize(s);
    // Tested after the statement is handled, so the last one is included and the walk does not run
    // on into code behind the block.
    if (s == out->block_last) break;
  }
}

}  // namespace lor
