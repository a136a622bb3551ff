/*
 * Replaces an old loop nest by the blocks of its new regions. unit_repair_after_do saves the old
 * root's neighbours in the shared state st, brackets the nest with two marker statements and runs
 * the passes in a fixed order: strip old headers and ends, mark regions left empty, build and link
 * the new blocks, hook them in where the old root was, then rewrite the block pointers of the
 * statements between the markers. Later passes depend on earlier ones: linking skips empty
 * regions, and the last walk climbs the block_outer links that linking sets.
 */
#include "restructure/afterdo.hpp"

#include <vector>

#include "foundation/switch_block.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "restructure/ifreform.hpp"
#include "restructure/loopstmts.hpp"
#include "restructure/reconnectifs.hpp"
#include "restructure/removebranches.hpp"

namespace lor {
namespace {

// The old nest's place in the block tree and the two markers around its statements.
struct afterdo_state {
  block_record* root = nullptr;
  block_record* parent = nullptr;
  block_record* prev = nullptr;
  block_record* next = nullptr;
  int32_t depth = 0;
  statement_record* m1 = nullptr;
  statement_record* m2 = nullptr;
};
// Holds one nest at a time. unit_repair_after_do fills it before the passes run;
// afterdo_link_blocks and afterdo_set_reference_block read parent and depth from it.
afterdo_state st;

// A null statement or an absent edge gives null, so these results can go straight into
// stmt_unlink_bypass, which skips a null side.
statement_record* pred0(const statement_record* s) { return s != nullptr && s->flow_pred_count > 0 ? s->flow_preds[0] : nullptr; }
statement_record* succ0(const statement_record* s) { return s != nullptr && s->flow_succ_count > 0 ? s->flow_succs[0] : nullptr; }
statement_record* succ1(const statement_record* s) { return s != nullptr && s->flow_succ_count > 1 ? s->flow_succs[1] : nullptr; }

// Takes the statement out of the lexical list only.
void lexical_take_out(statement_record* x) {
  current_unit_globals_type& g = current_unit_globals;
  if (x->lexical_pred != nullptr)
    x->lexical_pred->lexical_succ = x->lexical_succ;
  else if (g.first_statement == x)
    g.first_statement = x->lexical_succ;
  if (x->lexical_succ != nullptr)
    x->lexical_succ->lexical_pred = x->lexical_pred;
  else if (g.last_statement == x)
    g.last_statement = x->lexical_pred;
  // Clearing the links means that a caller who still needs a neighbour of x must read it before
  // the call, as afterdo_strip_old_loop does with before_end.
  x->lexical_pred = nullptr;
  x->lexical_succ = nullptr;
}

bool is_branch(int32_t kind) {
  return kind == stmt_kind_goto || kind == stmt_kind_computed_goto || kind == stmt_kind_two_way_if ||
         kind == stmt_kind_arithmetic_if || kind == stmt_kind_two_way_if2;
}

// END_BOX is not counted here; the block walk in unit_repair_after_do tests for it separately.
bool is_loop_end(int32_t kind) {
  return kind == stmt_kind_enddo || kind == stmt_kind_end_forall || kind == stmt_kind_end_doall ||
         kind == stmt_kind_end_do_reduction || kind == stmt_kind_end_do_recurrence || kind == stmt_kind_end_do;
}

fullmake_region_record* first_nonempty(fullmake_region_record* r) {
  while (r != nullptr && !region_nonempty(r)) r = r->next;
  return r;
}

}  // namespace

int32_t afterdo_root_depth() { return st.depth; }

void stmt_unlink_bypass(statement_record* p, statement_record* s, statement_record* x,
                        const statement_record* old_succ_entry, const statement_record* old_pred_entry) {
  // x keeps its own flow arrays, which is why succ1(h) can still be read after h has been taken
  // out. Entries of p and s are overwritten in place, so counts and slots stay: if p leads to [a,
  // x] and s is b, p ends up with [a, b].
  lexical_take_out(x);
  if (p != nullptr)
    for (int32_t i = 0; i < p->flow_succ_count; ++i)
      if (p->flow_succs[i] == old_succ_entry) p->flow_succs[i] = s;
  if (s != nullptr)
    for (int32_t i = 0; i < s->flow_pred_count; ++i)
      if (s->flow_preds[i] == old_pred_entry) s->flow_preds[i] = p;
}

void afterdo_take_trailing_null(fullmake_region_record* first) {
  std::vector<fullmake_region_record*> pending;
  for (fullmake_region_record* r = first; r != nullptr; r = r->next_same_source) pending.push_back(r);
  while (!pending.empty()) {
    fullmake_region_record* r = pending.back();
    pending.pop_back();
    for (fullmake_region_record* c = r->first_child; c != nullptr; c = c->next) pending.push_back(c);
    statement_record* l = r->last_stmt;
    if (l == nullptr || l->type_of_statement != stmt_kind_goto || l->lexical_succ == nullptr) continue;
    // The null statement has no predecessors, so no flow edge leads to it and the search goes by
    // lexical order. The test also wants a loop end as its successor, so it runs while the old
    // ends are still linked, before afterdo_strip_old_loop.
    statement_record* n = flow_next_lexical_executable(l->lexical_succ, true);
    if (n != nullptr && n->type_of_statement == stmt_kind_null && n->flow_pred_count == 0 && n->flow_succ_count == 1 &&
        n->flow_succs[0] != nullptr && is_loop_end(n->flow_succs[0]->type_of_statement))
      r->last_stmt = n;
  }
}

void afterdo_strip_old_loop(block_record* block) {
  std::vector<block_record*> pending{block};
  // Siblings are followed for inner blocks only; the root's own block_next lies outside the nest.
  bool top = true;
  while (!pending.empty()) {
    block_record* b = pending.back();
    pending.pop_back();
    if (!top && b->block_next != nullptr) pending.push_back(b->block_next);
    top = false;
    if (b->block_inner != nullptr) pending.push_back(b->block_inner);
    statement_record* h = b->block_first;
    statement_record* e = b->block_last;
    // Inner blocks were pushed above, so they are still handled when this block has no distinct
    // header and end.
    if (h == nullptr || e == nullptr || h == e) continue;
    statement_record* before_end = e->lexical_pred;
    // 1, 2. Header and end out of the list and the graph.
    stmt_unlink_bypass(pred0(h), succ0(h), h, h, h);
    // A wrapped loop's end is bypassed to the header's second successor. With h leading to [body,
    // exit], the last body statement gets exit in place of e, and exit gets that statement as
    // predecessor in place of h.
    if (b->block_kind == block_kind_wrapped_loop)
      stmt_unlink_bypass(pred0(e), succ1(h), e, e, h);
    else
      stmt_unlink_bypass(pred0(e), succ0(e), e, e, e);
    // 3. The region that re-uses the block.
    fullmake_region_record* marked = nullptr;
    // A non-empty wrapped-loop region is preferred; failing that, the block's first non-empty
    // region is taken.
    for (fullmake_region_record* r = block_first_region(b); r != nullptr; r = r->next_same_source)
      if (region_nonempty(r) && r->kind == block_kind_wrapped_loop) {
        marked = r;
        break;
      }
    if (marked == nullptr)
      for (fullmake_region_record* r = block_first_region(b); r != nullptr; r = r->next_same_source)
        if (region_nonempty(r)) {
          marked = r;
          break;
        }
    if (marked == nullptr) continue;
    marked->flags |= region_flag_reuses_source;
    // 4. A continue target reached only by falling through.
    statement_record* t = before_end;
    while (t != nullptr && t->type_of_statement == stmt_kind_continue) t = t->lexical_pred;
    // The target is recognised by carrying the same label as the loop end; CONTINUE statements
    // between the two have been passed over.
    if (t == nullptr || t->type_of_statement != stmt_kind_target || t->label != e->label) continue;
    bool branched = false;
    // A single branch to the target is enough to keep it, since that branch still needs its
    // destination.
    for (int32_t i = 0; i < t->flow_pred_count; ++i)
      if (t->flow_preds[i] != nullptr && is_branch(t->flow_preds[i]->type_of_statement)) branched = true;
    if (branched) continue;
    marked->flags |= region_flag_target_out;
    marked->after_do_target = t;
    statement_record* after = t->lexical_succ;
    // scratch4 records what followed the target: the positive number of a CONTINUE taken out with
    // it, the negative number of a statement that stays and has the same label, or 0. For
    // statement number 57 that is 57 or -57.
    t->scratch4 = 0;
    if (after != nullptr && after->type_of_statement == stmt_kind_continue) {
      marked->flags |= region_flag_continue_out;
      t->scratch4 = stmt_ptr_to_num(after, false);
      // The region must not end in a statement that leaves the list. The search starts before t
      // because t goes as well.
      if (marked->last_stmt == after) marked->last_stmt = flow_previous_lexical_executable(t->lexical_pred);
      // The CONTINUE goes first: the flow P, t, after, S becomes P, t, S. The last call of the
      // round then reads S as t's successor and joins P to S.
      stmt_unlink_bypass(t, succ0(after), after, after, after);
    } else if (after != nullptr && after->label == t->label && t->label != 0) {
      t->scratch4 = -stmt_ptr_to_num(after, false);
    }
    stmt_unlink_bypass(pred0(t), succ0(t), t, t, t);
  }
}

void afterdo_mark_empty(fullmake_region_record* region) {
  // Children first: a post-order walk over the region and its descendants.
  std::vector<std::pair<fullmake_region_record*, bool>> pending{{region, false}};
  while (!pending.empty()) {
    auto [r, expanded] = pending.back();
    pending.pop_back();
    // On the first visit the region goes back on the stack beneath its children, so their flags
    // are settled before its own test asks region_nonempty about them.
    if (!expanded) {
      pending.push_back({r, true});
      for (fullmake_region_record* c = r->first_child; c != nullptr; c = c->next) pending.push_back({c, false});
      continue;
    }
    bool child_left = false;
    for (fullmake_region_record* c = r->first_child; c != nullptr; c = c->next)
      if (region_nonempty(c)) child_left = true;
    if (child_left || r->first_stmt == nullptr) continue;
    bool only_markers = true;
    for (statement_record* s = r->first_stmt; s != nullptr; s = s->lexical_succ) {
      const int32_t k = s->type_of_statement;
      if (k != stmt_kind_continue && k != stmt_kind_null && k != stmt_kind_target && k != stmt_kind_deleted) {
        only_markers = false;
        break;
      }
      if (s == r->last_stmt) break;
    }
    if (only_markers) r->flags |= region_flag_empty;
  }
}

// t is the block depth at which the reference block is sought, taken from the last region's
// outer_count, else from an old related block, else from the region's own depth. Adding d - 1
// turns a depth within the nest into a block depth: with d = 3, an outer_count of 1 becomes 3. The
// region must already have a new block.
void afterdo_set_reference_block(fullmake_region_record* region) {
  block_record* k = region->new_block;
  block_record* source = region->source_block;
  const int32_t d = st.depth;
  fullmake_region_record* last = source != nullptr ? block_last_region(source) : nullptr;
  int32_t t = last != nullptr ? last->outer_count : 0;
  if (t >= 1) {
    if (d > 1) t += d - 1;
  } else if (source != nullptr && source->related_block != nullptr) {
    t = source->related_block->block_depth;
    // This reads the related_block that k had on entry, before the assignment at the end replaces
    // it. Depth 0 counts as no answer.
    if (t == 0 && k->related_block != nullptr) t = k->related_block->block_depth;
    if (t == 0) t = region->depth + d - 1;
  } else {
    t = region->depth >= 1 ? region->depth + d - 1 : d;
  }
  block_record* found = k;
  fullmake_region_record* r = region;
  // The last block met wins, so the result is the outermost one at depth t or deeper. With d = 3
  // and t = 2, a top region of depth 1 sits at 3 and qualifies; the climb then leaves the region
  // tree and goes on through the old outer blocks, where a parent at depth 2 is taken and one at
  // depth 1 ends the search.
  for (; r != nullptr && r->depth + d - 1 >= t; r = r->parent)
    if (r->new_block != nullptr) found = r->new_block;
  if (r == nullptr && d >= 2)
    for (block_record* b = st.parent; b != nullptr && b->block_depth >= t; b = b->block_outer) found = b;
  k->related_block = found;
}

void afterdo_link_blocks(fullmake_region_record* first, int32_t depth) {
  struct frame {
    fullmake_region_record* first;
    int32_t depth;
  };
  // Each level links its blocks before its children; the reference blocks follow once the whole
  // tree below the level is linked (they only read parent regions and old blocks).
  std::vector<frame> pending{{first, depth}};
  std::vector<fullmake_region_record*> linked;
  while (!pending.empty()) {
    const frame f = pending.back();
    pending.pop_back();
    for (fullmake_region_record* r = f.first; r != nullptr; r = r->next) {
      // Skipping a region skips its whole subtree too, because its children are pushed only at the
      // end of this round.
      if (!region_nonempty(r) || r->new_block == nullptr) continue;
      block_record* k = r->new_block;
      k->block_outer = r->parent != nullptr ? r->parent->new_block : st.parent;
      // Empty siblings are stepped over. At both ends of the top level the links stay null until
      // unit_repair_after_do joins them to the old root's siblings.
      fullmake_region_record* n = r->next;
      while (n != nullptr && (!region_nonempty(n) || n->new_block == nullptr)) n = n->next;
      k->block_next = n != nullptr ? n->new_block : nullptr;
      fullmake_region_record* p = r->prev;
      while (p != nullptr && (!region_nonempty(p) || p->new_block == nullptr)) p = p->prev;
      k->block_prev = p != nullptr ? p->new_block : nullptr;
      k->block_first = r->first_stmt;
      k->block_last = r->last_stmt;
      k->block_depth = f.depth;
      if (r->source_block != nullptr) k->orig_loop = r->source_block->orig_loop;
      fullmake_region_record* c = r->first_child;
      while (c != nullptr && (!region_nonempty(c) || c->new_block == nullptr)) c = c->next;
      k->block_inner = c != nullptr ? c->new_block : nullptr;
      if (r->first_child != nullptr) pending.push_back({r->first_child, f.depth + 1});
      linked.push_back(r);
    }
  }
  for (fullmake_region_record* r : linked) afterdo_set_reference_block(r);
}

void afterdo_fix_guard_refs(fullmake_region_record* region) {
  std::vector<fullmake_region_record*> pending{region};
  while (!pending.empty()) {
    fullmake_region_record* r = pending.back();
    pending.pop_back();
    for (fullmake_region_record* c = r->first_child; c != nullptr; c = c->next) pending.push_back(c);
    if (r->guard_list == nullptr) continue;
    // A guard can refer to the loop of an enclosing region, so the old blocks are replaced along
    // the whole parent chain, innermost first.
    for (fullmake_region_record* a = r; a != nullptr; a = a->parent)
      if (a->new_block != nullptr && a->source_block != nullptr)
        loopstmts_replace_block_refs(r->guard_list, a->source_block, a->new_block);
  }
}

void unit_repair_after_do(fullmake_region_record*& regions, block_record* root) {
  // 1.
  st = afterdo_state{};
  reconnectifs_module_init();
  st.root = root;
  st.parent = root->block_outer;
  st.next = root->block_next;
  st.prev = root->block_prev;
  st.depth = root->block_depth;
  // Both answers are taken now because step 11 overwrites the links they are read from.
  const bool root_was_first_child = st.parent != nullptr && st.parent->block_inner == root;
  const bool root_was_unit_root = current_unit_globals.root_block == root;

  // 2. Markers around the nest.
  stmt_create(st.m1, stmt_kind_null, nullptr, root->block_first->line, 0, nullptr, nullptr, true, root->block_first,
              nullptr);
  // The markers stand outside the old header and end, so they outlast the stripping and still
  // delimit the nest in step 13.
  stmt_create(st.m2, stmt_kind_null, nullptr, root->block_last->line, 0, nullptr, nullptr, true, nullptr,
              root->block_last);

  // 3 to 7.
  if (switch_block.branch_removal_switch != 0) removebranches_regions(regions);
  Reconnectifs(regions, root);
  afterdo_take_trailing_null(regions);
  afterdo_strip_old_loop(root);
  // Stripping can leave a region with nothing but marker statements, so emptiness is decided after
  // it and before blocks are built.
  for (fullmake_region_record* r = regions; r != nullptr; r = r->next) afterdo_mark_empty(r);

  // 8 to 10.
  loopstmts_build_blocks(regions);
  afterdo_link_blocks(regions, st.depth);
  for (fullmake_region_record* r = regions; r != nullptr; r = r->next) afterdo_fix_guard_refs(r);

  // 11. The new blocks in the old nest's place.
  fullmake_region_record* f = first_nonempty(regions);
  fullmake_region_record* z = nullptr;
  for (fullmake_region_record* r = regions; r != nullptr; r = r->next)
    if (region_nonempty(r) && r->new_block != nullptr) z = r;
  // The chain from f to z takes over the old root's slot; the parent's first-child link and the
  // unit root change only if the old root held them.
  if (f != nullptr && f->new_block != nullptr && z != nullptr) {
    if (root_was_first_child) st.parent->block_inner = f->new_block;
    if (st.next != nullptr) st.next->block_prev = z->new_block;
    z->new_block->block_next = st.next;
    if (st.prev != nullptr) st.prev->block_next = f->new_block;
    f->new_block->block_prev = st.prev;
    if (root_was_unit_root) current_unit_globals.root_block = f->new_block;
  } else {
    // Nothing replaces the nest, so the siblings close up, and the next one, which may be null,
    // becomes first child or unit root if the old root was.
    if (root_was_unit_root) current_unit_globals.root_block = st.next;
    if (st.prev != nullptr) st.prev->block_next = st.next;
    if (st.next != nullptr) st.next->block_prev = st.prev;
    if (root_was_first_child) st.parent->block_inner = st.next;
  }

  // 12. The mode pass.
  if (reconnectifs_entry_count() > 0) {
    // The pass gets blocks that already have their place in the tree, and it has to finish before
    // the table is freed.
    for (fullmake_region_record* r = regions; r != nullptr; r = r->next)
      if (region_nonempty(r) && r->new_block != nullptr) reconnectifs_reform(r->new_block);
  }
  reconnectifs_free_table();

  // 13. Block words of the statements between the markers.
  block_record* c = st.parent;
  block_record* last_closed = nullptr;
  // The two counts drift apart at the first opener that is not a plain DO, and step 14 then sets
  // no flag.
  int32_t openers = 0;
  int32_t do_openers = 0;
  for (statement_record* s = st.m1->lexical_succ; s != nullptr && s != st.m2; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_do) {
      c = s->block;
      ++openers;
      ++do_openers;
    } else if (is_loop_end(k) || k == stmt_kind_end_box) {
      s->block = c;
      last_closed = c;
      if (c != nullptr) c = c->block_outer;
    } else if (k == stmt_kind_forall) {
      // The statement after the FORALL takes the FORALL's block and is skipped. c does not change,
      // so the statements after it keep the surrounding block.
      if (s->lexical_succ != nullptr && s->lexical_succ != st.m2) {
        s->lexical_succ->block = s->block;
        s = s->lexical_succ;
      }
      ++openers;
    } else if (k == stmt_kind_forall2 || k == stmt_kind_doall || k == stmt_kind_do_reduction ||
               k == stmt_kind_do_recurrence || k == stmt_kind_do_while || k == stmt_kind_begin_box) {
      c = s->block;
      ++openers;
    } else {
      s->block = c;
    }
  }
  // 14.
  if (openers == do_openers && last_closed != nullptr) last_closed->block_flags |= block_flag_inherited_exclusion;

  // 15.
  delete_statement(st.m1);
  delete_statement(st.m2);
  reconnectifs_clear_flag();
}

}  // namespace lor
