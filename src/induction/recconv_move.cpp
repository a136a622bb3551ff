/*
 * Copies the statements of a region into the new blocks prepared for them, one record's member
 * list at a time. recconv_move_statements drives this: recconv_move_members copies the members in
 * list order behind a moving insertion point and notes each copy against its original. Branches
 * get a bare record at first and raise deferred_flag; recconv_place_branches then links them in,
 * once the copies they stand between exist. recconv_move_nonexecutable moves original statements
 * instead of copying them and places them beside the copies of their neighbours, so it depends on
 * the copies already being noted.
 */
#include "induction/recconv_move.hpp"

#include <vector>

#include "dependence/dependence_items.hpp"
#include "foundation/report_to_user.hpp"
#include "induction/recconv_skeleton.hpp"
#include "induction/recurrence_convert.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/block_conversions.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "messages/notation.hpp"
#include "parallel/concurrentize.hpp"
#include "scalar/scalar_expansion.hpp"

namespace lor {
namespace {

constexpr std::uint32_t collapse_bit = stmt_flag_conditional_assignment;  // 0x2000

// Raised when recconv_move_members leaves a branch unplaced and lowered by recconv_move_statements
// before it places that record's branches, so it speaks for one record at a time.
bool deferred_flag = false;

statement_record* member_statement(const scc_member* m) {
  const dependence_item* d = dep_item(m->item);
  return d != nullptr ? d->item_statement : nullptr;
}

bool is_end_kind(int32_t k) {
  switch (k) {
    case stmt_kind_end_logical_if: case stmt_kind_end_if: case stmt_kind_enddo: case stmt_kind_end_forall:
    case stmt_kind_end_doall: case stmt_kind_end_do_reduction: case stmt_kind_end_do_recurrence:
    case stmt_kind_end_do: case stmt_kind_unit_end: case stmt_kind_end_box: case stmt_kind_end_copy: return true;
    default: return false;
  }
}

bool is_goto_kind(int32_t k) { return (k >= stmt_kind_goto && k <= stmt_kind_assigned_goto_list) || (k >= stmt_kind_two_way_if && k <= stmt_kind_two_way_if2); }
bool is_call_or_io(int32_t k) { return k == stmt_kind_call || (k >= stmt_kind_punch && k <= stmt_kind_define_file); }

// The block a statement counts in for insertion: an end statement counts in its block's parent.
const block_record* counting_block(const statement_record* s) {
  // Something inserted after an end statement lands outside the block which that statement closes,
  // hence the parent.
  if (s->block != nullptr && is_end_kind(s->type_of_statement)) return s->block->block_outer;
  return s->block;
}

// The test is strict: the climb starts at inner's parent, so a block does not enclose itself, and
// a nil inner gives false.
bool encloses(const block_record* outer, const block_record* inner) {
  for (const block_record* b = inner != nullptr ? inner->block_outer : nullptr; b != nullptr; b = b->block_outer)
    if (b == outer) return true;
  return false;
}

// A neighbour is changed just when it still points back at s. The statement's own links are
// cleared, so a caller walking the chain has to fetch its successor first.
void lexical_unlink(statement_record* s) {
  if (s->lexical_pred != nullptr && s->lexical_pred->lexical_succ == s) s->lexical_pred->lexical_succ = s->lexical_succ;
  if (s->lexical_succ != nullptr && s->lexical_succ->lexical_pred == s) s->lexical_succ->lexical_pred = s->lexical_pred;
  s->lexical_pred = s->lexical_succ = nullptr;
}

}  // namespace

// Statements that open, divide or close a block are not copied as members. An IF or WHERE opener
// is the exception when it carries collapse_bit: it is then copied like an ordinary statement.
bool recconv_kind_not_moved(const statement_record* s) {
  switch (s->type_of_statement) {
    case stmt_kind_end_logical_if: case stmt_kind_else_if: case stmt_kind_else: case stmt_kind_end_if:
    case stmt_kind_end_logical_where: case stmt_kind_otherwise: case stmt_kind_end_where: case stmt_kind_do:
    case stmt_kind_enddo: case stmt_kind_forall: case stmt_kind_end_forall: case stmt_kind_doall:
    case stmt_kind_end_doall: case stmt_kind_do_reduction: case stmt_kind_end_do_reduction:
    case stmt_kind_do_recurrence: case stmt_kind_end_do_recurrence: case stmt_kind_do_while: case stmt_kind_end_do:
    case stmt_kind_unit_header: case stmt_kind_unit_end: case stmt_kind_begin_box: case stmt_kind_end_box: return true;
    case stmt_kind_logical_if: case stmt_kind_block_if: case stmt_kind_where: case stmt_kind_where_block:
      return (s->stmt_flags & collapse_bit) == 0;
    default: return false;
  }
}

// A call or I/O statement with a single successor just falls through and is copied in place; with
// two or more it can leave by another way and needs its links wired like a goto's.
bool recconv_is_deferred_branch(const statement_record* s) {
  const int32_t k = s->type_of_statement;
  if (is_goto_kind(k)) return true;
  return is_call_or_io(k) && s->flow_succ_count >= 2;
}

// Searches forward from `at`, so the target block must not lie wholly before it. If `at` is inside
// a child of the new block, the child's end statement is the first match, since it counts in the
// parent, and the next copy goes after the child. Without a match `at` stays as it was and an
// internal error is raised.
void recconv_find_insert_point(statement_record*& at, scc_node* node) {
  for (statement_record* s = at; s != nullptr; s = s->lexical_succ)
    if (counting_block(s) == node->new_block || s->block == node->new_block) {
      at = s;
      return;
    }
  ir_internal_error("cannot find last_inserted_stmt");
}

void recconv_note_copy(statement_record* s, statement_record* c) {
  notation_renumber_statement(s, c);
  c->stmt_marks &= ~stmt_mark_inserted;
  c->line_extra = s->line_extra;
  c->stmt_flags = s->stmt_flags;
  recconv_set_copy(s, c);
  // The copy's block must be set by now, as its kind decides which marks go. They are removed from
  // the original itself before the merge below, so neither statement keeps them through s.
  const int32_t k = c->block != nullptr ? c->block->block_kind : 0;
  if (k == block_kind_forall) s->stmt_marks &= ~0x6000u;
  if (k == block_kind_doall) s->stmt_marks &= ~0x8004000u;
  if (k == block_kind_doall_group) s->stmt_marks &= ~0x8006000u;
  c->stmt_marks |= s->stmt_marks;
}

// Works in two ways. Without a statement it climbs the nodes and takes the nearest one of either
// DOALL class. With a statement it climbs the blocks and keeps overwriting `found`, so of two
// nested DOALL blocks the outer one is returned, and DOALL groups do not count.
block_record* recconv_find_concurrent_block(const statement_record* stmt, scc_node* node) {
  if (stmt == nullptr) {
    for (scc_node* n = node; n != nullptr; n = n->parent)
      if (n->construct_class == block_kind_doall || n->construct_class == block_kind_doall_group)
        return recconv_give_new_block(n);
    return nullptr;
  }
  block_record* found = nullptr;
  for (block_record* b = stmt->block; b != nullptr; b = b->block_outer)
    if (b->block_kind == block_kind_doall) found = b;
  return found;
}

void recconv_move_members(scc_node* root, scc_member* members) {
  if (root == nullptr || root->new_block == nullptr) return;
  statement_record* at = root->new_block->block_first;
  for (scc_member* m = members; m != nullptr; m = m->next) {
    statement_record* s = member_statement(m);
    if (s == nullptr || recconv_kind_not_moved(s)) continue;
    scc_node* n = m->node != nullptr ? m->node : root;
    // A member whose node has no new block is left without a copy.
    if (n->new_block == nullptr) continue;
    // The insertion point is moved just when it is not already in the target block, so consecutive
    // members of one block follow each other directly.
    if (counting_block(at) != n->new_block && at->block != n->new_block) recconv_find_insert_point(at, n);
    if (m->class_code >= 11 && m->class_code <= 65) {
      block_record* b = recconv_find_concurrent_block(nullptr, n);
      if (b != nullptr && concurrentize_settings().scalar_expansion) {
        // The pairs of old and new blocks are recorded for the node and its ancestors before
        // expand_scalars runs.
        if (blockconv_initialised())
          for (scc_node* a = n; a != nullptr; a = a->parent)
            if (a->new_block != nullptr && a->block != nullptr) blockconv_record(a->block, a->new_block);
        // Comes before the expression is copied, so whatever this changes in the expression of s
        // is carried into the copy.
        expand_scalars(s, m->item, b);
      }
    }
    // The block references are remapped in a private copy; the original expression keeps the old
    // ones.
    expression_node* x = s->stmt_expression != nullptr ? expr_copy(s->stmt_expression) : nullptr;
    if (x != nullptr) recconv_remap_block_refs(x, n);
    statement_record* c = nullptr;
    // The record gets a block and an expression but no place in the statement chain, and `at` does
    // not advance. recconv_place_branches supplies the kind, the label and the flow links.
    if (recconv_is_deferred_branch(s)) {
      deferred_flag = true;
      c = stmt_new_record();
      c->block = n->new_block;
      c->stmt_expression = x;
    } else {
      stmt_create(c, s->type_of_statement, x, s->line, s->label, nullptr, at, false, nullptr, nullptr);
      at = c;
      if (s->flow_succ_count == 0 && c->flow_succ_count > 0) {
        // A statement that flows to the unit's sink: its copy ends there too, and a null
        // statement carries the copy's place in the flow.
        statement_record* z = nullptr;
        stmt_create(z, stmt_kind_null, nullptr, s->line, 0, nullptr, c, true, nullptr, nullptr);
        z->flow_succ_count = c->flow_succ_count;
        z->flow_succs = c->flow_succs;
        // The successors must name z instead of c as their predecessor, or the links in the two
        // directions would disagree. For a copy c inserted before e, c ends up with no successor
        // and z leads to e.
        for (int32_t j = 0; j < z->flow_succ_count; ++j) flow_replace_pred(z->flow_succs[j], c, z);
        z->flow_pred_count = 0;
        c->flow_succ_count = 0;
        c->flow_succs = nullptr;
        // Later copies follow z, because c no longer flows on to anything.
        at = z;
        statement_record* sink = current_unit_globals.flow_sink;
        if (sink != nullptr)
          for (int32_t j = 0; j < sink->flow_pred_count; ++j)
            if (sink->flow_preds[j] == s) sink->flow_preds[j] = c;
      }
    }
    recconv_note_copy(s, c);
    // The target of an unconditional assignment inside a DOALL block is entered as a local of the
    // loops around the copy, unless the statement writes a temporary. A left side without a base
    // symbol is passed over.
    if (c->type_of_statement == stmt_kind_assignment && (c->stmt_flags & stmt_flag_unconditional_def) != 0 &&
        (c->stmt_flags & stmt_flag_writes_temporary) == 0 && recconv_find_concurrent_block(c, nullptr) != nullptr &&
        c->stmt_expression != nullptr && c->stmt_expression->type_of_operation == op_assign) {
      const int32_t symbol = expr_base_reference_symbol(c->stmt_expression->left_node());
      if (symbol > 0) looplist_add_local_to_loops(symbol, c->block, 0);
    }
  }
}

// Handles the members in order, with p as the last one that can stand before a branch. For each
// branch it finds the follower f, the statement a whose flow link to f is taken over, and the
// statement l to insert after, then puts the copy between them.
void recconv_place_branches(scc_node*, scc_member* members) {
  const scc_member* p = nullptr;
  for (scc_member* m = members; m != nullptr; m = m->next) {
    statement_record* s = member_statement(m);
    if (s == nullptr) continue;
    if (p != nullptr) {
      const statement_record* ps = member_statement(p);
      // p is dropped when its block is neither the current statement's block nor inside it; the
      // branch then starts from the head of its new block.
      if (ps->block != s->block && !encloses(s->block, ps->block)) p = nullptr;
    }
    // Whatever is not a branch with a copy just becomes the predecessor for the next branch.
    if (!recconv_is_deferred_branch(s) || recconv_copy_of(s) == nullptr) {
      p = m;
      continue;
    }
    statement_record* c = recconv_copy_of(s);
    block_record* k = c->block;
    // The follower: the copy of the next member that is no branch, in K, else K's end.
    statement_record* f = k->block_last;
    for (const scc_member* q = m->next; q != nullptr; q = q->next) {
      const statement_record* qs = member_statement(q);
      if (qs == nullptr || recconv_is_deferred_branch(qs)) continue;
      statement_record* qc = recconv_copy_of(qs);
      if (qc != nullptr && qc->block == k) f = qc;
      // The search ends at the first member that is no branch, even if its copy lies in another
      // block; f then stays the end of K.
      break;
    }
    statement_record* a = k->block_first;
    statement_record* l = k->block_first;
    statement_record* pc = p != nullptr ? recconv_copy_of(member_statement(p)) : nullptr;
    if (pc != nullptr) {
      a = l = pc;
      // Climbs from the predecessor's copy to the child block directly inside K. For a loop kind
      // that exits at its head, flow leaves from the first statement while the text ends at the
      // last: after a DO loop, a is the DO and l its end. For other kinds both are the last
      // statement.
      for (block_record* b = pc->block; b != nullptr && b != k && encloses(k, b); b = b->block_outer) {
        if (recconv_is_exit_loop_kind(b->block_kind)) {
          a = b->block_first;
          l = b->block_last;
        } else {
          a = l = b->block_last;
        }
      }
    }
    stmt_insert(c, nullptr, l, true);
    c->block = k;
    c->line = l->line;
    c->line_extra = l->line_extra;
    // Redirects one link from f to c, and stops early if a already leads to c.
    for (int32_t j = 0; j < a->flow_succ_count; ++j) {
      if (a->flow_succs[j] == c) break;
      if (a->flow_succs[j] == f) {
        a->flow_succs[j] = c;
        break;
      }
    }
    const int32_t ak = a->type_of_statement;
    if (is_goto_kind(ak) || (is_call_or_io(ak) && a->flow_succ_count >= 2)) {
      // A branch's links to the follower stay.
    } else if (ak == stmt_kind_logical_if || (ak == stmt_kind_block_if && f->type_of_statement == stmt_kind_end_if)) {
      // Just one entry is removed, because an IF may reach f by two links: after [f, f] has become
      // [c, f], f must still list a once.
      flow_remove_pred_once(f, a);
    } else {
      flow_purge_pred(a, f);
    }
    c->type_of_statement = s->type_of_statement;
    c->flow_succ_count = s->flow_succ_count;
    c->flow_succs = s->flow_succ_count > 0 ? flow_new_succ_array(s->flow_succ_count) : nullptr;
    c->flow_pred_count = 1;
    c->flow_preds = flow_new_pred_array(1);
    c->flow_preds[0] = a;
    notation_renumber_statement(s, c);
    c->line = s->line;
    c->label = s->label;
    for (int32_t j = 0; j < s->flow_succ_count; ++j) {
      statement_record* t = s->flow_succs[j];
      // A target that has no copy is kept as it is, so the branch then leads to the original
      // statement.
      statement_record* tc = t != nullptr && recconv_copy_of(t) != nullptr ? recconv_copy_of(t) : t;
      c->flow_succs[j] = tc;
      if (tc != nullptr) flow_append_pred(tc, c);
    }
    // A placed branch also serves as predecessor, so of two branches in a row the second goes
    // after the first.
    p = m;
  }
}

void recconv_move_statements() {
  recconv_state_type& rs = recconv_state();
  for (int32_t i = 1; i <= rs.n; ++i) {
    // Records are numbered from 1. A skipped record, or one without a new block, keeps its
    // statements where they are.
    if (rs.skip[static_cast<std::size_t>(i)] != 0) continue;
    scc_record& r = rs.local[static_cast<std::size_t>(i)];
    if (r.loop_nest == nullptr || r.loop_nest->new_block == nullptr) continue;
    recconv_move_members(r.loop_nest, r.members);
    if (deferred_flag) {
      deferred_flag = false;
      recconv_place_branches(r.loop_nest, r.members);
    }
  }
}

void recconv_move_nonexecutable(block_record* region, block_record* new_parent, statement_record* anchor) {
  recconv_state_type& rs = recconv_state();
  statement_record* end = region->block_last;
  statement_record* next = nullptr;
  for (statement_record* s = region->block_first; s != nullptr; s = next) {
    // Both the end test and the successor are taken now, since s may be freed or linked in
    // elsewhere before the pass ends.
    const bool last = s == end;
    next = s->lexical_succ;
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_null) {
      // The flow links are dropped before the record is freed. Executable statements other than
      // null ones match neither branch and stay untouched.
      s->flow_pred_count = s->flow_succ_count = 0;
      s->flow_preds = s->flow_succs = nullptr;
      lexical_unlink(s);
      stmt_free(s);
    } else if (k >= stmt_kind_first_nonexecutable) {
      // The neighbours and the old block are read first, because unlinking clears the links and
      // the block is replaced below.
      statement_record* old_pred = s->lexical_pred;
      statement_record* old_succ = s->lexical_succ;
      statement_record* pred_copy = old_pred != nullptr ? recconv_copy_of(old_pred) : nullptr;
      statement_record* succ_copy = old_succ != nullptr ? recconv_copy_of(old_succ) : nullptr;
      const block_record* old_block = s->block;
      recconv_set_copy(s, s);
      lexical_unlink(s);
      s->block = new_parent;
      auto place_before = [&](statement_record* at) {
        stmt_insert(s, at, nullptr, true);
        s->line = at->line;
        s->line_extra = at->line_extra;
      };
      auto place_after = [&](statement_record* at) {
        stmt_insert(s, nullptr, at, true);
        s->line = at->line;
        s->line_extra = at->line_extra;
      };
      if (k == stmt_kind_directive || k == stmt_kind_directive2) {
        if (succ_copy != nullptr && succ_copy != s) {
          place_before(succ_copy);
        } else {
          // No copy follows it: it stays after the anchor rather than outside the unit.
          place_after(anchor);
          anchor = s;
        }
        s->type_of_statement = stmt_kind_deleted;
      } else if (k == stmt_kind_begin_expanded || k == stmt_kind_begin_expanded_reversible) {
        if (s->stmt_expression != nullptr) {
          // The references are remapped through the first record whose root block is the
          // statement's old block or encloses it.
          for (int32_t i = 1; i <= rs.n; ++i) {
            scc_node* root = rs.local[static_cast<std::size_t>(i)].loop_nest;
            if (rs.skip[static_cast<std::size_t>(i)] != 0 || root == nullptr || root->block == nullptr) continue;
            if (root->block == old_block || encloses(root->block, old_block)) {
              recconv_remap_block_refs(s->stmt_expression, root);
              break;
            }
          }
        }
        // A begin marker prefers the copy after it and an end marker the copy before it, so the
        // pair keeps bracketing the same statements: for begin, S1, S2, end, the markers go before
        // the copy of S1 and after the copy of S2.
        if (succ_copy != nullptr && succ_copy != s) place_before(succ_copy);
        else if (pred_copy != nullptr) place_after(pred_copy);
        else {
          place_after(anchor);
          anchor = s;
        }
      } else if (k == stmt_kind_end_expanded || k == stmt_kind_end_expanded_reversible) {
        if (pred_copy != nullptr) place_after(pred_copy);
        else if (succ_copy != nullptr && succ_copy != s) place_before(succ_copy);
        else {
          place_after(anchor);
          anchor = s;
        }
      } else {
        // The remaining kinds line up after the anchor in their old order, since the anchor
        // advances with each one. It is a by-value parameter, so the caller's pointer does not
        // move.
        stmt_insert(s, nullptr, anchor, true);
        anchor = s;
      }
    }
    if (last) break;
  }
}

}  // namespace lor
