/*
 * Replaces the region of the current dependence graph by one new block tree for each listed SCC
 * whose skeleton is more than a single control statement. recurrence_convert_loop copies the SCC
 * records into st, tests whether the conversion can go ahead, builds and links the new blocks,
 * splices them in where the region stood, has the statements moved and then retires the old ones.
 * The tests that refuse come before the first new block is built. Old statements find their copies
 * through scratch words, which are cleared before the skeletons are copied and must stay intact
 * until the old statements are retired.
 */
#include "induction/recurrence_convert.hpp"

#include <vector>

#include "dependence/dependence_items.hpp"
#include "induction/recconv_move.hpp"
#include "induction/recconv_skeleton.hpp"
#include "ir/block_delete.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/loop_cloning.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/arc_report.hpp"
#include "ir_analysis/reduction_nodes.hpp"
#include "messages/notation.hpp"
#include "restructure/region_flow_links.hpp"

namespace lor {
namespace {

recconv_state_type st;

void explain_arcs() { dep_arcs_in_range(1, dep_item_count(), nullptr); }

statement_record* item_statement(int32_t item) {
  const dependence_item* d = dep_item(item);
  return d != nullptr ? d->item_statement : nullptr;
}

// Only a root that spans one item can count as control, so a control statement that shares the
// root's item range with others still gets a new loop.
bool root_is_control(const scc_node* root) {
  if (root->first_item != root->last_item) return false;
  const statement_record* s = item_statement(root->first_item);
  return s != nullptr && sccrec_is_control_kind(s->type_of_statement);
}

// Climbs the block_outer chain, so a statement in a nested block counts as inside; a null
// statement or one without a block does not.
bool in_region(const statement_record* s, const block_record* region) {
  for (const block_record* b = s != nullptr ? s->block : nullptr; b != nullptr; b = b->block_outer)
    if (b == region) return true;
  return false;
}

// Whether the live SCCs can be converted without a service that is not built or a copy that has
// no place: a reduction member whose copy would sit in a DOALL-kind block needs its scalar
// expanded; the body of a collapsed IF is not carried by its copy; a branch must lead out of the
// region or to a member of its own SCC, whose copy is the one it reaches.
bool convertible() {
  // No new block exists yet at this point, so the first member that fails can end the test and the
  // caller can keep the old loop.
  for (int32_t i = 1; i <= st.n; ++i) {
    if (st.skip[static_cast<std::size_t>(i)] != 0) continue;
    const scc_record& r = st.local[static_cast<std::size_t>(i)];
    for (const scc_member* m = r.members; m != nullptr; m = m->next) {
      statement_record* s = item_statement(m->item);
      if (s == nullptr || recconv_kind_not_moved(s)) continue;
      // The member's node and all its ancestors are tested, because a DOALL further out encloses
      // the copy just as one directly around it does.
      if (m->class_code >= 11 && m->class_code <= 65)
        for (const scc_node* n = m->node; n != nullptr; n = n->parent)
          if (n->construct_class == block_kind_doall || n->construct_class == block_kind_doall_group) return false;
      const int32_t k = s->type_of_statement;
      if ((k == stmt_kind_logical_if || k == stmt_kind_block_if || k == stmt_kind_where || k == stmt_kind_where_block) &&
          (s->stmt_flags & stmt_flag_conditional_assignment) != 0)
        return false;
      if (!recconv_is_deferred_branch(s)) continue;
      for (int32_t j = 0; j < s->flow_succ_count; ++j) {
        const statement_record* t = s->flow_succs[j];
        // A missing successor or one outside the region needs no copy and passes.
        if (t == nullptr || !in_region(t, st.region)) continue;
        bool own = false;
        // A target whose kind is not moved gets no copy, so it does not count as own even when it
        // is a member of the SCC.
        for (const scc_member* q = r.members; q != nullptr && !own; q = q->next)
          own = item_statement(q->item) == t && !recconv_kind_not_moved(t);
        if (!own) return false;
      }
    }
  }
  return true;
}

// recconv_copy_of and recconv_first_copy read these words as pointers, so a nonzero value left in
// one would be taken for a copy.
void clear_scratch_words() {
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    s->scratch2 = 0;
    if (s == current_unit_globals.last_statement) break;
  }
  std::vector<block_record*> work{st.region};
  while (!work.empty()) {
    block_record* b = work.back();
    work.pop_back();
    b->scratch1 = 0;
    for (block_record* c = b->block_inner; c != nullptr; c = c->block_next) work.push_back(c);
  }
  // Skeleton nodes can name blocks that the walk over the region's tree does not reach, so their
  // words are cleared through the nodes as well.
  for (int32_t i = 1; i <= st.n; ++i) {
    std::vector<scc_node*> nodes{st.local[static_cast<std::size_t>(i)].loop_nest};
    while (!nodes.empty()) {
      scc_node* n = nodes.back();
      nodes.pop_back();
      if (n == nullptr) continue;
      if (n->block != nullptr) n->block->scratch1 = 0;
      nodes.push_back(n->next);
      nodes.push_back(n->children);
    }
  }
}

// Detaches an old statement and frees it. The loop-head test needs the original kind and the
// renumbering needs the copy word, so both come before the record is overwritten. With lone set
// there is no copy to renumber to, and the expression is not disposed of here.
void retire(statement_record* s, bool lone) {
  if (s == nullptr || s->type_of_statement == stmt_kind_none) return;
  if (recconv_is_loop_head_kind(s->type_of_statement)) loop_cloning_remove(s);
  if (!lone && recconv_copy_of(s) != nullptr) notation_renumber_statement(s, recconv_copy_of(s));
  // The successors must forget this statement before its own counts are set to zero, as the list
  // could not be walked afterwards.
  for (int32_t j = 0; j < s->flow_succ_count; ++j)
    if (s->flow_succs[j] != nullptr) flow_purge_pred(s, s->flow_succs[j]);
  s->lexical_pred = s->lexical_succ = nullptr;
  s->flow_succ_count = s->flow_pred_count = 0;
  s->type_of_statement = stmt_kind_null;
  if (!lone) expr_dispose(s->stmt_expression);
  s->stmt_expression = nullptr;
  s->item_number = -1;
  stmt_free(s);
}

// Walks the lexical chain from the head of first to the end of last, so both must already be the
// outermost blocks of the replacement. A reduction with a local left side loses its expression and
// stays as an empty statement; the others are normalized in place.
void finish_reductions(block_record* first, block_record* last) {
  const statement_record* stop = last->block_last;
  for (statement_record* s = first->block_first; s != nullptr; s = s->lexical_succ) {
    if (reduction_stmt_has_node(s)) {
      if (reduction_lhs_is_local(s)) {
        expr_dispose(s->stmt_expression);
        s->stmt_expression = nullptr;
        s->stmt_flags |= stmt_flag_restructured;
        // A statement that flows straight from its block's head to its block's end becomes a
        // target with the end's label, anything else a CONTINUE. The count tests guard the reads
        // of slot 0.
        const block_record* b = s->block;
        if (b != nullptr && s->flow_pred_count > 0 && s->flow_preds[0] == b->block_first && s->flow_succ_count > 0 &&
            s->flow_succs[0] == b->block_last) {
          s->type_of_statement = stmt_kind_target;
          s->label = b->block_last->label;
        } else {
          s->type_of_statement = stmt_kind_continue;
        }
      } else {
        reduction_stmt_normalize(s);
      }
    }
    if (s == stop) break;
  }
}

// Common way out when the loop is kept: the arcs are still explained and the record copies
// dropped, while both results name the region.
bool unchanged(block_record*& first, block_record*& last) {
  first = last = st.region;
  explain_arcs();
  st.local.clear();
  st.skip.clear();
  return false;
}

}  // namespace

recconv_state_type& recconv_state() { return st; }

bool recconv_is_loop_head_kind(int32_t k) {
  return k == stmt_kind_do || k == stmt_kind_forall || k == stmt_kind_doall || k == stmt_kind_do_reduction ||
         k == stmt_kind_do_recurrence;
}

// The inner loop follows the siblings and the work list holds the levels below, so deep nests need
// no recursion. The flags word is overwritten as a whole, and a null record does nothing.
void recconv_mark_loops_pending(original_loop_record* record) {
  std::vector<original_loop_record*> work{record};
  while (!work.empty()) {
    original_loop_record* r = work.back();
    work.pop_back();
    for (; r != nullptr; r = r->origloop_next) {
      r->origloop_flags = origloop_flag_pending;
      if (r->origloop_inner != nullptr) work.push_back(r->origloop_inner);
    }
  }
}

void recconv_delete_blocks(block_record* block) {
  // Post-order over the block, its following siblings and everything below them.
  struct entry {
    block_record* block;
    bool expanded;
  };
  std::vector<entry> work;
  // All siblings are queued up front, so no block_next is read from a deleted block. With A, B and
  // C queued, C and its children go first and A last.
  for (block_record* b = block; b != nullptr; b = b->block_next) work.push_back({b, false});
  while (!work.empty()) {
    entry& w = work.back();
    if (!w.expanded) {
      // w refers into the vector and push_back may move its storage, so the flag is set and the
      // block pointer taken out before the children are pushed. The entry comes up again once they
      // are gone.
      w.expanded = true;
      block_record* b = w.block;
      for (block_record* c = b->block_inner; c != nullptr; c = c->block_next) work.push_back({c, false});
      continue;
    }
    block_record* b = w.block;
    work.pop_back();
    block_delete(b);
  }
}

void recconv_drop_skeleton_ifs(scc_node* node) {
  std::vector<scc_node*> work{node};
  while (!work.empty()) {
    scc_node* n = work.back();
    work.pop_back();
    if (n == nullptr) continue;
    if (n->construct_class >= block_kind_if_then && n->construct_class <= block_kind_otherwise && n->block != nullptr &&
        block_ptr_to_num(n->block, true) > 0 && n->block->block_kind != block_kind_none) {
      block_delete(n->block);
      // Without this the node would keep pointing at a deleted block.
      n->block = nullptr;
    }
    work.push_back(n->next);
    work.push_back(n->children);
  }
}

// Goes over the SCC edges twice: the first pass counts them to size the flow arrays of the section
// statements, the second fills those arrays in.
block_record* recconv_make_parallel_sections(block_record* first, block_record* last, bool wrap) {
  struct section_link_entry {
    statement_record* begin = nullptr;
    statement_record* end = nullptr;
    int32_t succs = 0;
    int32_t preds = 0;
  };
  std::vector<section_link_entry> link(static_cast<std::size_t>(st.n) + 1);
  block_record* box = block_enclose_in_box(first, last);
  if (st.region != nullptr) box->block_flags = st.region->block_flags;
  // Index 0, which target_of gives for an edge without a target, fails the range test like a
  // skipped SCC does.
  auto has_section = [&](int32_t i) {
    if (i < 1 || i > st.n || st.skip[static_cast<std::size_t>(i)] != 0) return false;
    const scc_node* root = st.local[static_cast<std::size_t>(i)].loop_nest;
    return root != nullptr && root->new_block != nullptr;
  };
  // The number is the one recurrence_convert_loop stored in the listed record, so it serves as an
  // index into st.local and link.
  auto target_of = [&](const scc_edge_cell* e) { return e->target != nullptr ? e->target->number : 0; };
  int32_t sections = 0;
  for (int32_t i = 1; i <= st.n; ++i) {
    if (!has_section(i)) continue;
    ++sections;
    for (const scc_edge_cell* e = st.local[static_cast<std::size_t>(i)].succ_edges; e != nullptr; e = e->next)
      if (has_section(target_of(e))) {
        ++link[static_cast<std::size_t>(i)].succs;
        ++link[static_cast<std::size_t>(target_of(e))].preds;
      }
  }
  for (int32_t i = 1; i <= st.n; ++i) {
    if (!has_section(i)) continue;
    section_link_entry& l = link[static_cast<std::size_t>(i)];
    block_record* b = st.local[static_cast<std::size_t>(i)].loop_nest->new_block;
    statement_record* h = b->block_first;
    statement_record* e = b->block_last;
    statement_record* bs = stmt_new_record();
    // The extra slot is for the enclosing PARALLEL SECTIONS pair. With edges 1 to 2 and 1 to 3,
    // the END of section 1 gets three successors, and the BEGINs of 2 and 3 get two predecessors
    // each.
    recconv_fill_statement(bs, stmt_kind_begin_section, 1, l.preds + 1, nullptr);
    notation_renumber_statement(h, bs);
    bs->line = h->line;
    bs->line_extra = h->line_extra;
    stmt_insert(bs, h, nullptr, true);
    bs->block = b->block_outer;
    bs->flow_succs[0] = h;
    // Slot 0 is the head's entry from outside its block, such as head_null for the first one.
    // Replacing it leaves the order among sections to the SCC edges alone.
    h->flow_preds[0] = bs;
    statement_record* es = stmt_new_record();
    recconv_fill_statement(es, stmt_kind_end_section, l.succs + 1, 1, nullptr);
    notation_renumber_statement(e, es);
    es->line = e->line;
    es->line_extra = e->line_extra;
    stmt_insert(es, nullptr, e, true);
    es->block = b->block_outer;
    // A loop with an exit test is left from its head through successor 1, other blocks from their
    // end statement through successor 0.
    if (recconv_is_exit_loop_kind(b->block_kind)) {
      es->flow_preds[0] = h;
      h->flow_succs[1] = es;
    } else {
      es->flow_preds[0] = e;
      e->flow_succs[0] = es;
    }
    l.begin = bs;
    l.end = es;
  }
  box->block_kind = block_kind_region;
  box->orig_loop = nullptr;
  statement_record* ps = box->block_first;
  statement_record* pe = box->block_last;
  ps->type_of_statement = stmt_kind_parallel_sections;
  notation_renumber_statement(first->block_first, ps);
  ps->line = first->block_first->line;
  ps->line_extra = first->block_first->line_extra;
  ps->flow_succ_count = sections;
  // At least one slot is requested, even when no SCC has a section.
  ps->flow_succs = flow_new_succ_array(sections > 0 ? sections : 1);
  ps->stmt_marks |= stmt_mark_inserted;
  pe->type_of_statement = stmt_kind_end_parallel_sections;
  pe->line = last->block_last->line;
  pe->line_extra = last->block_last->line_extra;
  pe->flow_pred_count = sections;
  pe->flow_preds = flow_new_pred_array(sections > 0 ? sections : 1);
  pe->stmt_marks |= stmt_mark_inserted;
  // The counts have done their work and now serve as fill positions. The increment before use
  // starts the edges at slot 1, since slot 0 goes to the PARALLEL SECTIONS and END PARALLEL
  // SECTIONS statements.
  for (section_link_entry& l : link) l.preds = 0;
  for (section_link_entry& l : link) l.succs = 0;
  int32_t k = 0;
  for (int32_t i = 1; i <= st.n; ++i) {
    if (!has_section(i)) continue;
    section_link_entry& li = link[static_cast<std::size_t>(i)];
    for (const scc_edge_cell* e = st.local[static_cast<std::size_t>(i)].succ_edges; e != nullptr; e = e->next) {
      const int32_t j = target_of(e);
      if (!has_section(j)) continue;  // an edge to an SCC without a section is ignored
      section_link_entry& lj = link[static_cast<std::size_t>(j)];
      lj.begin->flow_preds[++lj.preds] = li.end;
      li.end->flow_succs[++li.succs] = lj.begin;
    }
    // k counts sections rather than SCC numbers, so a skipped SCC leaves no hole: if 2 of 3 is
    // skipped, section 3 takes slot 1.
    ps->flow_succs[k] = li.begin;
    li.begin->flow_preds[0] = ps;
    li.end->flow_succs[0] = pe;
    pe->flow_preds[k] = li.end;
    ++k;
  }
  if (!wrap) return box;
  // The outer box takes over the region's loop record, which the sections block itself was made
  // without.
  block_record* outer = block_enclose_in_box(box, box);
  if (st.region != nullptr) {
    outer->block_flags = st.region->block_flags;
    outer->orig_loop = st.region->orig_loop;
  }
  return outer;
}

bool recurrence_convert_loop(int32_t mode, block_record*& first, block_record*& last) {
  st = recconv_state_type{};
  st.no_enclosing_box = true;
  st.region = dep_graph().region;
  if (st.region == nullptr) {
    first = last = nullptr;
    return false;
  }
  // Mode 3 leaves before SCC numbers, skeletons or loop outcome words are touched.
  if (mode == 3) return unchanged(first, last);
  const scc_table_type& table = scc_table();
  st.local.assign(static_cast<std::size_t>(table.count) + 2, scc_record{});
  st.skip.assign(static_cast<std::size_t>(table.count) + 2, 0);
  for (scc_record* r = table.list; r != nullptr; r = r->next_in_list) {
    if (r->loop_nest == nullptr) continue;
    // The list may be longer than table.count says. With a count of 3 the vectors hold indexes 0
    // to 4, and a fifth record with a skeleton makes them grow by one.
    if (static_cast<std::size_t>(st.n) + 1 >= st.local.size()) {
      st.local.emplace_back();
      st.skip.push_back(0);
    }
    r->number = ++st.n;
    // Taken after the number is set, so both records carry it. The copy is shallow: skeleton nodes
    // and member cells are shared with the table.
    st.local[static_cast<std::size_t>(st.n)] = *r;
    st.local[static_cast<std::size_t>(st.n)].single_statement = sccrec_node_single_statement(r) ? 1 : 0;
  }
  // The region's loop and the loops inside it; the loops after it are not this call's.
  if (original_loop_record* own = st.region->orig_loop; own != nullptr) {
    // The marking follows origloop_next from the record it is given, so the link is cut for the
    // call and put back afterwards.
    original_loop_record* after = own->origloop_next;
    own->origloop_next = nullptr;
    recconv_mark_loops_pending(own);
    own->origloop_next = after;
  }
  for (int32_t i = 1; i <= st.n; ++i) {
    scc_node* root = st.local[static_cast<std::size_t>(i)].loop_nest;
    // recconv_copy_skeleton also builds the siblings that follow its node, so the root must have
    // none if each call is to stay within its own SCC.
    root->next = nullptr;
    if (root_is_control(root)) {
      root->new_block = nullptr;
      st.skip[static_cast<std::size_t>(i)] = 1;
      continue;
    }
    ++st.live;
    if (st.first_live == 0) st.first_live = i;
  }
  if (st.live == 0) return unchanged(first, last);
  // One live SCC leaves nothing to split, so the loop is rebuilt only when a DOALL or recurrence
  // node lies on the chain of first children. Otherwise the skeleton goes unused and its IF-kind
  // blocks are dropped.
  if (st.live == 1) {
    bool parallel_node = false;
    for (const scc_node* n = st.local[static_cast<std::size_t>(st.first_live)].loop_nest; n != nullptr; n = n->children)
      parallel_node = parallel_node || n->construct_class == block_kind_doall || n->construct_class == block_kind_recurrence;
    if (!parallel_node) {
      recconv_drop_skeleton_ifs(st.local[static_cast<std::size_t>(st.first_live)].loop_nest);
      return unchanged(first, last);
    }
  }
  if (!convertible()) return unchanged(first, last);

  block_record* region = st.region;
  // Must run while the old statements are still on the unit's lexical chain, because that chain is
  // how their words are found; the splice below takes them off it.
  clear_scratch_words();
  for (int32_t i = st.first_live; i <= st.n; ++i)
    if (st.skip[static_cast<std::size_t>(i)] == 0) recconv_copy_skeleton(st.local[static_cast<std::size_t>(i)].loop_nest);
  // The walk starts at the region itself, so a region that is a box already counts as enclosed.
  for (const block_record* b = region; b != nullptr; b = b->block_outer)
    if (b->block_kind == block_kind_box) st.no_enclosing_box = false;

  block_record* parent = region->block_outer;
  block_record* prev = region->block_prev;
  block_record* next = region->block_next;
  // Decided before parent->block_inner or the unit's root block is overwritten, as the answer
  // depends on their old values.
  const bool region_first_child = parent != nullptr ? parent->block_inner == region : current_unit_globals.root_block == region;
  recconv_link_top_blocks(st.first_live, last);
  first = st.local[static_cast<std::size_t>(st.first_live)].loop_nest->new_block;
  if (region_first_child) {
    if (parent != nullptr) parent->block_inner = first;
    else current_unit_globals.root_block = first;
  }

  statement_record* old_first = region->block_first;
  statement_record* old_last = region->block_last;
  // The two null statements hold the ends of the new chain. From head_null, flow and lexical order
  // now run through the new blocks to tail_null and pass the old region by; the old statements are
  // still reached through their dependence items.
  stmt_create(st.head_null, stmt_kind_null, nullptr, old_first->line, 0, old_first, nullptr, false, nullptr, nullptr);
  statement_record* fh = first->block_first;
  st.head_null->flow_succs[0] = fh;
  st.head_null->lexical_succ = fh;
  fh->flow_preds[0] = st.head_null;
  fh->lexical_pred = st.head_null;
  first->block_prev = prev;
  if (prev != nullptr) prev->block_next = first;
  last->block_next = next;
  if (next != nullptr) next->block_prev = last;

  stmt_create(st.tail_null, stmt_kind_null, nullptr, old_last->line, 0, nullptr, old_last, false, nullptr, nullptr);
  // This is the same exit slot that recconv_make_parallel_sections overwrites when the block
  // becomes a section, so the two places must agree.
  if (recconv_is_exit_loop_kind(last->block_kind)) {
    last->block_first->flow_succs[1] = st.tail_null;
    st.tail_null->flow_preds[0] = last->block_first;
  } else {
    last->block_last->flow_succs[0] = st.tail_null;
    st.tail_null->flow_preds[0] = last->block_last;
  }
  last->block_last->lexical_succ = st.tail_null;
  st.tail_null->lexical_pred = last->block_last;

  recconv_move_statements();
  recconv_dissolve_if_blocks(first, last);

  // Boxing comes before the nonexecutable statements are moved, because that move is given the end
  // statement of the outermost new block. Outside mode 1, a single block stays without a box.
  if (mode == 1) {
    st.box = recconv_make_parallel_sections(first, last, st.no_enclosing_box);
    recconv_move_nonexecutable(region, parent, st.box->block_last);
  } else if (st.no_enclosing_box && first != last) {
    st.box = block_enclose_in_box(first, last);
    st.box->block_flags = region->block_flags;
    st.box->orig_loop = region->orig_loop;
    recconv_move_nonexecutable(region, parent, st.box->block_last);
  } else {
    recconv_move_nonexecutable(region, parent, last->block_last);
  }
  // Has to come before the retirement below, which frees the statements that the items point to.
  explain_arcs();

  // Uses the table's own records, so members of an SCC without a skeleton are retired too, unless
  // it is a lone control statement. Renumbering to the copies still reads the copy words here.
  for (int32_t i = 1; i <= table.count; ++i) {
    const scc_record& r = table.records[i - 1];
    if (r.lone_control == 0) {
      for (const scc_member* m = r.members; m != nullptr; m = m->next) retire(item_statement(m->item), false);
    } else {
      const scc_node* root = r.loop_nest;
      if (root != nullptr && root_is_control(root)) retire(item_statement(root->first_item), true);
    }
  }
  // The region's own header is a component without a skeleton and is not retired above; its loop
  // is gone all the same, and a clone group that kept it would hand a dead DO statement (whose
  // block record a later phase may take again) to the phases that edit every copy of a loop.
  if (recconv_is_loop_head_kind(old_first->type_of_statement)) loop_cloning_remove(old_first);
  // recconv_delete_blocks also takes the siblings that follow its block, so the region must be
  // unlinked first or the blocks after it would be deleted as well.
  region->block_outer = region->block_prev = region->block_next = nullptr;
  recconv_delete_blocks(region);
  if (st.box != nullptr) first = last = st.box;
  st.local.clear();
  st.skip.clear();
  finish_reductions(first, last);
  return true;
}

}  // namespace lor
