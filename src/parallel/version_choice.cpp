#include "parallel/version_choice.hpp"

#include <vector>

#include "foundation/heap.hpp"
#include "foundation/message_texts.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/condition_trees.hpp"
#include "ir/stmt_queries.hpp"
#include "ir_analysis/loop_records.hpp"
#include "parallel/fullmake.hpp"
#include "parallel/insert_syncs.hpp"
#include "parallel/loop_reasons.hpp"
#include "parallel/two_version.hpp"
#include "restructure/reconnectifs.hpp"
#include "restructure/unitfinish.hpp"
#include "symbolic/questions.hpp"

namespace lor {
namespace {

int32_t magnitude(int32_t q) { return q < 0 ? -q : q; }

// The chain of a tree from record n: each record along the sibling links, its inner loops or its
// linked tree.
void gather(loop_nest_tree* tree, int32_t n, int32_t& head, int32_t& tail, int32_t depth) {
  if (depth > 64) return;  // trees nest no deeper than the nest's loops
  for (int32_t e = n; tree != nullptr && tree->has_entry(e); e = tree->entry(e).next_sibling) {
    const full_loop_record& r = tree->entry(e);
    if (r.child_tree != nullptr) {
      gather(r.child_tree, r.level, head, tail, depth + 1);
    } else {
      if (r.question != 0) full_merge_question(head, tail, r.question);
      if (e < tree->count && tree->entry(e + 1).level == r.level + 1) gather(tree, e + 1, head, tail, depth + 1);
    }
  }
}

}  // namespace

void full_merge_question(int32_t& head, int32_t& tail, int32_t q) {
  if (q == 0) return;
  if ((head < 0 && q > 0) || (head > 0 && q < 0)) head = magnitude(head);
  const int32_t m = magnitude(q);
  if (head != 0) {
    // A question already on the chain is not linked again (that would close a loop).
    for (int32_t x = magnitude(head), steps = 0; x != 0 && steps < questions_table_size; ++steps) {
      if (x == m) return;
      const question_record* r = question_fetch(x);
      x = r != nullptr ? r->next : 0;
    }
    if (question_record* t = question_fetch(tail)) t->next = m;
  } else {
    head = q;
    tail = m;
  }
  for (int32_t steps = 0; steps < questions_table_size; ++steps) {
    const question_record* t = question_fetch(tail);
    if (t == nullptr || t->next == 0) break;
    tail = t->next;
  }
}

int32_t full_find_version_question(loop_nest_tree* tree, int32_t n) {
  int32_t head = 0;
  int32_t tail = 0;
  gather(tree, n, head, tail, 0);
  return head;
}

namespace {

constexpr int32_t msg_class_loop_kept = 9;  // the listing's NO lines

// The loop whose passed-through pragma the regions would move (nil when none): a body that holds
// one must be made into one region that spans it. A body split into several loops, or a region
// that begins or ends next to the pragma, would leave it between other statements.
const block_record* loop_losing_marker(fullmake_region_record* first) {
  std::vector<fullmake_region_record*> pending;
  for (fullmake_region_record* r = first; r != nullptr || !pending.empty();) {
    if (r == nullptr) {
      r = pending.back();
      pending.pop_back();
      continue;
    }
    if (r->next != nullptr) pending.push_back(r->next);
    const block_record* loop = r->source_block;
    if (loop != nullptr && loop->block_first != nullptr && r->prev_same_source == nullptr) {
      for (const statement_record* s = loop->block_first; s != nullptr && s != loop->block_last; s = s->lexical_succ) {
        if (s->block != loop || !stmt_is_passed_marker(s)) continue;
        if (r->next_same_source != nullptr || !stmt_reaches_lexically(r->first_stmt, s) ||
            !stmt_reaches_lexically(s, r->last_stmt))
          return loop;
      }
    }
    r = r->first_child;
  }
  return nullptr;
}

}  // namespace

block_record* full_rebuild_in_place(block_record* outer, loop_nest_tree* tree, full_stmt_states& states,
                                    bool second_version) {
  Lqqmrk();
  fullmake_region_record* regions = fullmake_build(outer, tree, states, second_version);
  block_record* out = nullptr;
  if (regions != nullptr && reconnectifs_unbounded_temporary(regions)) {
    // An IF's condition would need a temporary array whose extent is not known: the nest stays
    // as it was, and its loop table says so.
    if (original_loop_record* o = outer->orig_loop) o->vector_reason = o->concurrent_reason = cand_reason_scalar_best;
    regions = nullptr;
  }
  if (const block_record* loop = regions != nullptr ? loop_losing_marker(regions) : nullptr) {
    // The same, where the loops made would not keep a passed-through pragma in its place.
    if (original_loop_record* o = outer->orig_loop) o->vector_reason = o->concurrent_reason = cand_reason_scalar_best;
    msg_report_stmt(msg_class_loop_kept * 10000 + home_text_pragma_kept_in_place, loop->block_first);
    regions = nullptr;
  }
  if (regions != nullptr) {
    unit_finish_lowered(outer, regions, out, false);
    if (switch_block.concurrent_mode != 0) insertsyncs(regions, tree, states);
  }
  cond_pool_empty();
  heap_release();
  return out;
}

block_record* full_choose_two_version(block_record* outer, loop_nest_tree* tree, full_stmt_states& states) {
  if (switch_block.two_version_switch != 0) {
    const int32_t q = full_find_version_question(tree, 1);
    if (q != 0) {
      tree->entry(1).question = q;
      block_record* made = nullptr;
      two_version_create_loop(outer, tree, states, made);
      return nullptr;
    }
  }
  return full_rebuild_in_place(outer, tree, states, false);
}

}  // namespace lor
