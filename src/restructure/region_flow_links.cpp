/*
 * Collapses expanded-routine regions back to the call they came from, and brackets a run of blocks
 * with box statements, keeping the flow graph in step with the lexical list. flow_link_regions
 * walks the unit and hands each region begin it meets to flow_link_region, which finds the end,
 * the one outside predecessor and successor, builds the CALL if one is kept, deletes the region
 * and links the neighbours again. The steps share scratch2 as a membership mark, so it must be
 * free for use. Control flow that does not fit this shape stops in ir_internal_error.
 */
#include "restructure/region_flow_links.hpp"

#include "ir/adjust_flow_links.hpp"
#include "ir/block_delete.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "messages/notation.hpp"

namespace lor {
namespace {

bool entry_is_do_like(const statement_record* s) {
  const int32_t k = s->type_of_statement;
  return k == stmt_kind_do || k == stmt_kind_do_reduction || k == stmt_kind_do_recurrence || k == stmt_kind_do_while;
}

// Membership is a tag: scratch2 holds the address of the region's begin. The tag holds from the
// marking in step 2 until step 5 clears it; the region's end statement is not tagged, which is why
// callers compare with it separately.
bool in_region(const statement_record* x, const statement_record* s) {
  return x->scratch2 == reinterpret_cast<std::intptr_t>(s);
}

statement_record* next_exec_after(statement_record* s) {
  return s == nullptr || s->lexical_succ == nullptr ? nullptr : flow_next_lexical_executable(s->lexical_succ, false);
}

// The next executable after the entry's own fall-through: for a DO-like entry also after its loop.
bool entry_falls_to(statement_record* entry, const statement_record* target) {
  // Two ways to fall through: lexically past the entry itself, or, when the entry heads a loop,
  // past the loop's last statement, since a loop left normally continues there.
  if (next_exec_after(entry) == target) return true;
  if (!entry_is_do_like(entry) || entry->block == nullptr || entry->block->block_last == nullptr) return false;
  return next_exec_after(entry->block->block_last) == target;
}

}  // namespace

void region_end_no_exit(statement_record* /*s*/) {}
void region_end_no_call(statement_record* /*s*/) {}

statement_record* flow_link_region(statement_record* s, statement_record*& c) {
  c = nullptr;
  // 1. The call expression of the region.
  expression_node* k = nullptr;
  if (s->lexical_succ != nullptr) {
    // The expression is detached from its statement, because step 5 disposes whatever expression a
    // deleted statement still holds and the CALL needs this one alive.
    k = s->lexical_succ->stmt_expression;
    s->lexical_succ->stmt_expression = nullptr;
  }
  // 2. The region's end, marking the statements of the region.
  s->scratch2 = reinterpret_cast<std::intptr_t>(s);
  statement_record* e = nullptr;
  int32_t depth = 0;
  // Nested regions are counted so that the matching end is found: for begin A, begin B, end B, end
  // A, depth goes 0, 1, 0 and the search stops at end A. Statements of B get A's tag as well and
  // disappear with it.
  for (statement_record* x = s->lexical_succ; x != nullptr; x = x->lexical_succ) {
    if (x->type_of_statement == stmt_kind_begin_expanded_reversible) ++depth;
    if (x->type_of_statement == stmt_kind_end_expanded_reversible) {
      if (depth == 0) {
        e = x;
        break;
      }
      --depth;
    }
    x->scratch2 = reinterpret_cast<std::intptr_t>(s);
  }
  if (e == nullptr) ir_internal_error("no region end");
  statement_record* a = e->lexical_succ;
  // 3. The single outside predecessor and successor.
  statement_record* entry = nullptr;
  statement_record* exit = nullptr;
  // Several edges may cross the border as long as they share one outside statement on each side.
  // An edge to the end statement counts as internal, being the normal way out, so exit stays null
  // for a region that simply runs to its end.
  for (statement_record* x = s; x != e; x = x->lexical_succ) {
    for (int32_t i = 0; i < x->flow_pred_count; ++i) {
      statement_record* p = x->flow_preds[i];
      if (p == nullptr || in_region(p, s)) continue;
      if (entry == nullptr) entry = p;
      else if (p != entry) ir_internal_error("too many preds");
    }
    for (int32_t i = 0; i < x->flow_succ_count; ++i) {
      statement_record* t = x->flow_succs[i];
      if (t == nullptr || in_region(t, s) || t == e) continue;
      if (exit == nullptr) exit = t;
      else if (t != exit) ir_internal_error("too many succs");
    }
  }
  // 4. The replacement.
  if (entry != nullptr && k != nullptr) {
    // An assignment at the top of the expression yields no CALL: the expression is freed, c stays
    // null and step 6 joins entry and exit directly.
    if (k->type_of_operation != op_assign) {
      stmt_create(c, stmt_kind_call, k, s->line, 0, nullptr, nullptr, true, nullptr, e);
      c->line_extra = s->line_extra;
      c->stmt_marks = (c->stmt_marks & ~region_call_clear_bit) | region_call_set_bit;
      c->stmt_flags &= ~(stmt_flag_restructured | stmt_flag_expanded);
    } else {
      expr_dispose(k);
    }
  } else if (entry != nullptr) {
    if (exit == nullptr) region_end_no_exit(e);
    else region_end_no_call(e);
  } else {
    if (k != nullptr) expr_dispose(k);
    else region_end_no_exit(e);
  }
  // 5. The region goes, statement by statement.
  statement_record* note_to = c != nullptr ? c : a;
  statement_record* x = s;
  for (bool last = false; !last;) {
    last = x == e;
    // The successor is read before x is deleted, and so is the test for the last statement.
    statement_record* following = x->lexical_succ;
    if (x->block != nullptr && x->block->block_first == x) {
      block_record* b = x->block;
      if (b->orig_loop != nullptr) b->orig_loop->origloop_flags = origloop_flag_block_deleted;
      // The block is about to be deleted, so its statements are handed to the enclosing block
      // first; otherwise they would keep a pointer to a freed record.
      for (statement_record* y = x; y != nullptr && y->block == b; y = y->lexical_succ) {
        y->block = b->block_outer;
        if (y == b->block_last) break;
      }
      block_delete(b);
    }
    flow_isolate(x, true);
    if (x->stmt_expression != nullptr) expr_dispose(x->stmt_expression);
    if (note_to != nullptr) notation_renumber_statement(x, note_to);
    x->scratch2 = 0;
    delete_statement(x);
    x = following;
  }
  // 6. The relinking fills the holes the isolation left.
  if (entry == nullptr) return a;
  if (c == nullptr) {
    if (exit == nullptr) return a;
    statement_record* at_exit = flow_next_lexical_executable(exit, false);
    // Without a CALL nothing in the program text expresses a jump, so the edge is only valid when
    // the entry reaches the exit by falling through, for a loop head also by leaving its loop.
    if (next_exec_after(entry) != at_exit && !(entry_is_do_like(entry) && entry_falls_to(entry, at_exit)))
      ir_internal_error("default flow (2)");
    flow_add_edge(entry, exit);
    return a;
  }
  // No recorded exit means the region ran to its end, so the CALL continues at the next executable
  // statement after it.
  if (exit == nullptr) exit = next_exec_after(c);
  // Both new edges must agree with lexical order: the entry falls to the CALL and the CALL falls
  // to the exit. This is tested after the deletion, when the region's statements no longer stand
  // between them.
  const bool ok = entry_falls_to(entry, c) && exit != nullptr &&
                  next_exec_after(c) == flow_next_lexical_executable(exit, false);
  if (!ok) ir_internal_error("default flow (1)");
  flow_add_edge(entry, c);
  flow_add_edge(c, exit);
  return a;
}

void flow_link_regions() {
  statement_record* s = current_unit_globals.first_statement;
  while (s != nullptr) {
    if (s->type_of_statement != stmt_kind_begin_expanded_reversible) {
      s = s->lexical_succ;
      continue;
    }
    if (s->block != nullptr &&
        s->block->block_kind == block_kind_doall) s->block->block_flags2 |= region_collapsed_flags2;
    statement_record* c = nullptr;
    // The walk resumes at the statement behind the region, since s and everything up to its end
    // have been deleted.
    s = flow_link_region(s, c);
  }
  for (int32_t n = 1; n <= sym_count(); ++n) {
    symbol_record* r = sym_fetch(n);
    if ((r->flags & flag_ipa_copy) != 0) {
      r->flags &= ~flag_generated;
      sym_put(r);
    }
  }
}

block_record* block_enclose_in_box(block_record* f, block_record* l) {
  statement_record* p = f->block_first;
  statement_record* q = l->block_last;
  statement_record* b = nullptr;
  statement_record* x = nullptr;
  stmt_create(b, stmt_kind_begin_box, nullptr, p->line, 0, nullptr, nullptr, true, nullptr, nullptr);
  stmt_create(x, stmt_kind_end_box, nullptr, q->line, 0, nullptr, nullptr, true, nullptr, nullptr);
  stmt_insert(b, p, nullptr, false);
  stmt_insert(x, nullptr, q, false);
  // The brackets belong to the block around the run, as siblings of F..L, before add_block makes
  // the new block from them.
  b->block = f->block_outer;
  x->block = f->block_outer;
  // The begin box on the entry edge R -> P.
  statement_record* r = p->flow_pred_count > 0 ? p->flow_preds[0] : nullptr;
  b->flow_succs = flow_new_succ_array(1);
  b->flow_succ_count = 1;
  b->flow_succs[0] = p;
  if (r != nullptr) {
    b->flow_preds = flow_new_pred_array(1);
    b->flow_pred_count = 1;
    b->flow_preds[0] = r;
    flow_replace_edge(b, p, r);
  }
  // The end box on the exit edge H -> Y: a loop's exit, so the back edge stays inside.
  statement_record* h = q;
  statement_record* y = q->flow_succ_count > 0 ? q->flow_succs[0] : nullptr;
  if (kind_is_loop_end(q->type_of_statement)) {
    h = q->flow_succ_count > 0 ? q->flow_succs[0] : nullptr;
    // A loop end's first successor is the loop head, and the head's second successor is the way
    // out. For a head with successors {body, Y} the end box therefore goes between the head and Y.
    y = h != nullptr && h->flow_succ_count > 1 ? h->flow_succs[1] : nullptr;
  }
  if (h != nullptr) {
    x->flow_preds = flow_new_pred_array(1);
    x->flow_pred_count = 1;
    x->flow_preds[0] = h;
  }
  if (y != nullptr) {
    x->flow_succs = flow_new_succ_array(1);
    x->flow_succ_count = 1;
    x->flow_succs[0] = y;
  }
  if (h != nullptr && y != nullptr) flow_replace_edge(x, y, h);
  return add_block(block_kind_box, b, x);
}

}  // namespace lor
