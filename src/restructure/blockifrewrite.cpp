/*
 * Turns a tree of selected IF groups into block IF, ELSE IF, ELSE and END IF statements, changing
 * the lexical list and the flow graph together. iftoblockif_rewrite checks the nesting limit, then
 * rewrite_level and rewrite_group call each other down the tree. For each part the opening
 * statement is made, inner groups are converted, and close_part moves the exit from the join block
 * to the END IF, which is placed after the last part. The block table in dataflow_state is shared
 * by these steps: parts are found through its first and last entries, so these are updated as
 * statements come and go.
 */
#include "restructure/blockifrewrite.hpp"

#include <algorithm>
#include <vector>

#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/dataflow.hpp"
#include "restructure/condtranslate.hpp"
#include "restructure/iftoblockif.hpp"

namespace lor {
namespace {

struct blockifrewrite_state_type {
  bool initialised = false;
  statement_record* current_if = nullptr;
  int32_t depth_found = 0;
};
blockifrewrite_state_type state;

constexpr int32_t region_closing_directives[] = {721, 724, 732, 806, 807, 808};

// scratch3 holds the number of a statement's basic block, so statements created here are given
// theirs by hand. A null statement gives -1.
int32_t blk(const statement_record* s) { return s != nullptr ? static_cast<int32_t>(s->scratch3) : -1; }
// Null can mean an index out of range or a slot emptied by blockifrewrite_cut.
statement_record* succ(const statement_record* s, int32_t i) {
  return s != nullptr && i < s->flow_succ_count ? s->flow_succs[i] : nullptr;
}
basic_block_entry& bb(int32_t b) { return dataflow_state.block_table[b]; }

// With no live predecessor the result is true and q is null, so a caller that uses q has to test
// it.
bool preds_all_same(const statement_record* t, statement_record*& q) {
  q = nullptr;
  for (int32_t i = 0; i < t->flow_pred_count; ++i) {
    if (t->flow_preds[i] == nullptr) continue;
    if (q == nullptr) q = t->flow_preds[i];
    else if (t->flow_preds[i] != q) return false;
  }
  return true;
}

int32_t live_count(const statement_record* s, bool preds) {
  int32_t n = 0;
  const int32_t count = preds ? s->flow_pred_count : s->flow_succ_count;
  for (int32_t i = 0; i < count; ++i)
    if ((preds ? s->flow_preds[i] : s->flow_succs[i]) != nullptr) ++n;
  return n;
}

statement_record* next_executable(statement_record* s) {
  statement_record* x = flow_next_lexical_executable(s != nullptr ? s->lexical_succ : nullptr, false);
  while (x != nullptr && x->type_of_statement >= stmt_kind_entry_heading &&
    x->type_of_statement <= stmt_kind_subroutine_heading) x = flow_next_lexical_executable(x->lexical_succ, false);
  return x;
}

statement_record* new_unplaced(int32_t kind, expression_node* e, int32_t line) {
  statement_record* s = nullptr;
  stmt_create(s, kind, e, line, 0, nullptr, nullptr, true, nullptr, nullptr);
  return s;
}

// The statement whose first successor lies in R's join block loses that edge.
void lose_join_edge(statement_record* s, const ifgroup_record* r) {
  for (int32_t i = 0; i < s->flow_succ_count; ++i) {
    statement_record* t = s->flow_succs[i];
    if (t != nullptr && blk(t) == r->join_block) {
      flow_remove_edge(s, t, true);
      return;
    }
  }
}

void prepare_if(ifgroup_record* g) {
  statement_record* s = g->if_stmt;
  statement_record* t = succ(s, 0);
  statement_record* f = succ(s, 1);
  const int32_t k = s->type_of_statement;
  if (k == stmt_kind_logical_if) {
    if (f != nullptr && f->type_of_statement == stmt_kind_end_logical_if) {
      if (bb(blk(f)).last == f) {
        // The successor must be read before f is deleted. As f closes its block, the part starts
        // in the block that follows.
        g->start_block = blk(succ(f, 0));
        delete_statement(f);
      } else {
        blockifrewrite_remove_forwarding(f);
      }
      f = succ(s, 1);
    }
  } else if (k == stmt_kind_arithmetic_if) {
    const int32_t m = g->mode;
    f = (m == 2 || m == 3 || m == 6 || m == 7) ? succ(s, 2) : succ(s, 1);
  }
  while (t != nullptr && f != nullptr) {
    // t is the target in the lower-numbered block, chosen anew each round because t advances: with
    // t in block 7 and f in block 5 they are swapped. Statements that merely pass control on are
    // deleted until one does more or is also reached from elsewhere.
    if (blk(f) < blk(t)) std::swap(t, f);
    statement_record* q = nullptr;
    if (!preds_all_same(t, q)) break;
    const int32_t tk = t->type_of_statement;
    if (tk != stmt_kind_goto && tk != stmt_kind_continue && tk != stmt_kind_target) break;
    statement_record* next = succ(t, 0);
    if (!blockifrewrite_remove_forwarding(t)) break;
    t = next;
  }
  for (int32_t i = 0; i < s->flow_succ_count; ++i)
    if (s->flow_succs[i] != nullptr) flow_remove_edge(s, s->flow_succs[i], true);
  // Looked up only now, because the removals above can change both start_block and that block's
  // first statement.
  statement_record* first = bb(g->start_block).first;
  flow_add_edge(s, first);
  s->type_of_statement = stmt_kind_block_if;
  if (next_executable(s) != first) {
    // The THEN part does not follow lexically, so a GO TO bridges the gap and the flow s, first
    // becomes s, go, first. Overwriting the entries keeps the slots on both sides.
    statement_record* go = nullptr;
    stmt_create(go, stmt_kind_goto, nullptr, s->line, 0, nullptr, nullptr, true, nullptr, s);
    go->scratch3 = g->start_block;
    go->flow_preds = flow_new_pred_array(1);
    go->flow_succs = flow_new_succ_array(1);
    go->flow_pred_count = go->flow_succ_count = 1;
    go->flow_preds[0] = s;
    go->flow_succs[0] = first;
    for (int32_t i = 0; i < s->flow_succ_count; ++i)
      if (s->flow_succs[i] == first) {
        s->flow_succs[i] = go;
        break;
      }
    for (int32_t i = 0; i < first->flow_pred_count; ++i)
      if (first->flow_preds[i] == s) {
        first->flow_preds[i] = go;
        break;
      }
  }
  cond_translate(s, g->mode);
  s->stmt_flags |= stmt_flag_restructured;
}

// Inner groups have to be converted before this runs, since an inner END IF may by then be the
// last statement of the end block.
void close_part(ifgroup_record* r, statement_record* x) {
  statement_record* l = bb(r->end_block).last;
  statement_record* j = bb(r->join_block).first;
  if (l == nullptr) return;
  switch (l->type_of_statement) {
    case stmt_kind_goto: {
      statement_record* d = l->flow_pred_count > 0 ? l->flow_preds[0] : nullptr;
      if (d != nullptr && d->type_of_statement == stmt_kind_logical_if && succ(d, 0) == l) {
        // The GO TO is the statement controlled by a logical IF, so it stays, and the join edge is
        // moved on the statement lexically before it.
        statement_record* before = l->lexical_pred;
        lose_join_edge(before, r);
        flow_add_edge(before, x);
        return;
      }
      bool to_join = false;
      for (int32_t i = 0; i < l->flow_succ_count; ++i) to_join = to_join || l->flow_succs[i] == j;
      if (!to_join || d == nullptr) return;
      statement_record* link = nullptr;
      if (d->type_of_statement == stmt_kind_target) {
        // Behind a target the GO TO turns into a CONTINUE, so the target still has a statement
        // after it. Otherwise the GO TO is deleted, and the table's last entry is moved off it
        // first.
        l->type_of_statement = stmt_kind_continue;
        l->stmt_flags |= stmt_flag_restructured;
        link = l;
      } else {
        bb(r->end_block).last = d->type_of_statement == stmt_kind_logical_if && succ(d, 0) != nullptr ? succ(d, 0) : d;
        delete_statement(l);
        link = d;
      }
      if (link->type_of_statement == stmt_kind_computed_goto) {
        // A computed GO TO can have several successors, so a null statement carries the edge to
        // the END IF instead.
        statement_record* n = nullptr;
        stmt_create(n, stmt_kind_null, nullptr, link->line, 0, nullptr, link, false, nullptr, nullptr);
        n->scratch3 = link->scratch3;
        link = n;
      }
      lose_join_edge(link, r);
      flow_add_edge(link, x);
      return;
    }
    case stmt_kind_return:
    case stmt_kind_stop:
      // Control does not go on from here, so the END IF gets no edge from this part.
      return;
    case stmt_kind_enddo:
    case stmt_kind_end_do:
    case stmt_kind_end_do_reduction:
    case stmt_kind_end_do_recurrence: {
      // The loop is left through its header, so the header's edge to the join is the one that
      // moves.
      statement_record* h = succ(l, 0);
      if (h == nullptr) return;
      flow_remove_edge(h, j, true);
      flow_add_edge(h, x);
      return;
    }
    case stmt_kind_block_if: {
      statement_record* q = l->flow_pred_count > 0 ? l->flow_preds[0] : nullptr;
      if (q == nullptr) return;
      blockifrewrite_cut(q, l);
      flow_add_edge(q, x);
      return;
    }
    default:
      if (blockifrewrite_can_redirect(l, j)) {
        blockifrewrite_cut(l, j);
        flow_add_edge(l, x);
      }
      return;
  }
}

bool region_closing(const statement_record* l) {
  if (l->type_of_statement != stmt_kind_directive) return false;
  for (int32_t code : region_closing_directives)
    if (expr_has_clause_code(l->stmt_expression, code)) return true;
  return false;
}

void place_end_if(statement_record* e, ifgroup_record* r, statement_record* outer) {
  statement_record* j = bb(r->join_block).first;
  statement_record* l = j->lexical_pred;
  if (l != nullptr && l->type_of_statement == stmt_kind_block_if) l = l->lexical_pred;
  // An enclosing part with the same join may still have an ELSE part to come. This END IF has to
  // stand before that ELSE, so the nearest such part sets the position.
  for (ifgroup_record* p = r->enclosing; p != nullptr && p->join_block == r->join_block; p = p->enclosing) {
    if (p->else_part != nullptr) {
      l = bb(p->else_part->start_block).first->lexical_pred;
      break;
    }
  }
  // Nonexecutable statements ahead of the join end up behind the END IF. The two end-expanded
  // kinds and region-closing directives stop the walk, so they stay in front of it.
  while (l != nullptr && l->type_of_statement >= stmt_kind_first_nonexecutable &&
         l->type_of_statement != stmt_kind_end_expanded && l->type_of_statement != stmt_kind_end_expanded_reversible &&
         !region_closing(l)) l = l->lexical_pred;
  if (l != nullptr && (l->type_of_statement == stmt_kind_do || l->type_of_statement == stmt_kind_do_while)) {
    // Directly behind a loop header the END IF would fall inside the loop, so it goes after the
    // loop's end, found among the header's predecessors.
    for (int32_t i = 0; i < l->flow_pred_count; ++i) {
      statement_record* p = l->flow_preds[i];
      if (p != nullptr && (p->type_of_statement == stmt_kind_enddo || p->type_of_statement == stmt_kind_end_do)) {
        l = p;
        break;
      }
    }
  }
  stmt_insert(e, nullptr, l, true);
  e->scratch3 = r->end_block;
  // An outer part with the same end block now finds this END IF as its last statement. Its edge
  // leads to outer and not to the join, so the default case of close_part adds no second edge.
  bb(r->end_block).last = e;
  if (r->enclosing != nullptr && r->enclosing->end_block == r->end_block && outer != nullptr)
    flow_add_edge(e, outer);
  else
    flow_add_edge(e, j);
}

statement_record* create_else(ifgroup_record* r, int32_t kind) {
  statement_record* x = new_unplaced(kind, kind == stmt_kind_else_if ? r->condition : nullptr, r->if_stmt->line);
  statement_record* first = bb(r->start_block).first;
  stmt_insert(x, first, nullptr, true);
  x->scratch3 = r->start_block;
  x->flow_preds = flow_new_pred_array(1);
  x->flow_pred_count = 1;
  // An ELSE IF has two ways out: its own part, linked below, and the false edge, which
  // rewrite_group adds later.
  x->flow_succs = flow_new_succ_array(kind == stmt_kind_else_if ? 2 : 1);
  x->flow_succ_count = kind == stmt_kind_else_if ? 2 : 1;
  flow_add_edge(x, first);
  if (kind == stmt_kind_else) bb(r->start_block).first = x;
  return x;
}

void rewrite_level(ifgroup_record* first_group, statement_record* outer);

void rewrite_group(ifgroup_record* g, statement_record* outer) {
  statement_record* saved = state.current_if;
  statement_record* s = g->if_stmt;
  state.current_if = s;
  int32_t else_ifs = 0;
  for (ifgroup_record* r = g->else_part; r != nullptr; r = r->else_part) else_ifs += r->kind == 2 ? 1 : 0;
  statement_record* e = new_unplaced(stmt_kind_end_if, nullptr, s->line);
  e->stmt_flags |= s->stmt_flags & stmt_flag_expanded;
  // Room for one edge per part, plus the false edge if there is no ELSE. An IF with two ELSE IFs
  // has three parts and an open false edge, so 4; with a final ELSE it has four parts and again
  // needs 4.
  e->flow_preds = flow_new_pred_array(2 + else_ifs);
  e->flow_pred_count = 2 + else_ifs;
  e->flow_succs = flow_new_succ_array(1);
  e->flow_succ_count = 1;
  // p is the statement whose false edge is still open: the IF, then each ELSE IF in turn. An ELSE
  // takes that edge and clears p; without one, the edge goes to the END IF after the loop.
  statement_record* p = nullptr;
  for (ifgroup_record* r = g; r != nullptr; r = r->else_part) {
    if (r == g) {
      p = s;
      prepare_if(g);
      const basic_block_entry& then_block = bb(g->start_block);
      statement_record* t = then_block.first;
      // A lone THEN statement other than CONTINUE gives a logical IF, provided only null or
      // deleted statements lie in between. A GO TO inserted by prepare_if therefore rules it out.
      bool single = g->else_part == nullptr && g->start_block == g->end_block && t == then_block.last &&
                    t->type_of_statement != stmt_kind_continue;
      std::vector<statement_record*> between;
      for (statement_record* x = s->lexical_succ; single && x != nullptr && x != t; x = x->lexical_succ) {
        if (x->type_of_statement != stmt_kind_null && x->type_of_statement != stmt_kind_deleted) single = false;
        else between.push_back(x);
      }
      if (single) {
        s->type_of_statement = stmt_kind_logical_if;
        e->type_of_statement = stmt_kind_end_logical_if;
        // The statements in between move in front of the IF, each placed directly before s, so
        // their order is kept. This needs s to have a lexical predecessor.
        for (statement_record* x : between) {
          x->lexical_pred->lexical_succ = x->lexical_succ;
          x->lexical_succ->lexical_pred = x->lexical_pred;
          x->lexical_pred = s->lexical_pred;
          x->lexical_succ = s;
          s->lexical_pred->lexical_succ = x;
          s->lexical_pred = x;
          x->block = s->block;
          x->aux_word1 = 0;
        }
      }
      // e has no lexical position yet; the inner groups use it only as the end of a flow edge.
      rewrite_level(g->first_inner, e);
      close_part(g, e);
    } else if (r->kind == 1) {
      statement_record* x = create_else(r, stmt_kind_else);
      flow_add_edge(p, x);
      rewrite_level(r->first_inner, e);
      close_part(r, e);
      p = nullptr;
    } else {
      statement_record* x = create_else(r, stmt_kind_else_if);
      flow_add_edge(p, x);
      rewrite_level(r->first_inner, e);
      // The part ends at the END IF like every other: closed into its own ELSE IF it would
      // loop back to the test.
      close_part(r, e);
      p = x;
    }
    // Placing e makes it the last statement of the end block, so it has to wait until close_part
    // has used that entry.
    if (r->else_part == nullptr) place_end_if(e, r, outer);
  }
  if (p != nullptr) flow_add_edge(p, e);
  msg_report_stmt(blockifrewrite_msg_converted, s);
  state.current_if = saved;
}

// Groups of one level in order; nesting is bounded by the 200 open parts of the selection.
void rewrite_level(ifgroup_record* first_group, statement_record* outer) {
  for (ifgroup_record* g = first_group; g != nullptr; g = g->next) rewrite_group(g, outer);
}

int32_t level_depth(const ifgroup_record* g) {
  // ELSE parts count on the same level as their IF. An IF whose ELSE part holds another IF has
  // depth 2, and an empty level has depth 0.
  int32_t best = 0;
  for (; g != nullptr; g = g->next) {
    int32_t d = 1 + level_depth(g->first_inner);
    for (const ifgroup_record* r = g->else_part; r != nullptr; r = r->else_part)
      d = std::max(d, 1 + level_depth(r->first_inner));
    best = std::max(best, d);
  }
  return best;
}

}  // namespace

int32_t blockifrewrite_tree_depth(const ifgroup_record* root) { return level_depth(root); }

bool blockifrewrite_remove_forwarding(statement_record* x) {
  statement_record* q = nullptr;
  if (x->flow_pred_count > 1 && preds_all_same(x, q) && q != nullptr) {
    // Several edges from one predecessor are merged into one, so they do not count separately in
    // the test below. The merge stays even if the function then returns false.
    flow_remove_edge(q, x, true);
    flow_add_edge(q, x);
    flow_compact_succs(q->flow_succs, q->flow_succ_count);
    flow_compact_preds(x->flow_preds, x->flow_pred_count);
  }
  if (live_count(x, true) >= 2 || live_count(x, false) >= 2) return false;
  const int32_t b = blk(x);
  if (b >= 0 && b <= dataflow_state.last_block) {
    // If x stands at one end of a longer block, the table entry moves to a neighbour before x is
    // deleted.
    basic_block_entry& e = bb(b);
    statement_record* next = succ(x, 0);
    if (e.first == x && e.last != x && next != nullptr && blk(next) == b) e.first = next;
    else if (e.last == x && e.first != x) e.last = x->lexical_pred;
  }
  if (x->type_of_statement == stmt_kind_target && x->lexical_succ != nullptr) x->lexical_succ->aux_word1 = 0;
  delete_statement(x);
  return true;
}

void blockifrewrite_cut(statement_record* q, statement_record* t) {
  if (q->type_of_statement == stmt_kind_do && next_executable(q) != t)
    msg_report_p1(msg_internal_error, cs("cannot remove DO link."));
  const int32_t k = q->type_of_statement;
  if (k == stmt_kind_logical_if) {
    // Slot 1 leads past the controlled statement, which matches the test in
    // blockifrewrite_can_redirect. Slots are set to null and not closed up, so the others keep
    // their index.
    if (q->flow_succ_count > 1) q->flow_succs[1] = nullptr;
  } else if (k == stmt_kind_enddo || k == stmt_kind_end_do) {
    msg_report_p1(msg_internal_error, cs(" Cannot remove link of enddo."));
  } else if (q->flow_succ_count > 0) {
    q->flow_succs[0] = nullptr;
  }
  flow_remove_pred(t, q, true);
}

bool blockifrewrite_can_redirect(statement_record* l, statement_record* j) {
  const int32_t k = l->type_of_statement;
  if (k == stmt_kind_do && next_executable(l) != j) {
    statement_record* last = l->block != nullptr ? l->block->block_last : nullptr;
    // A DO that does not run straight into j is judged by what follows the last statement of its
    // block; without a block the answer is false.
    return last != nullptr && next_executable(last) == j;
  }
  switch (k) {
    case stmt_kind_goto: case stmt_kind_assigned_goto: case stmt_kind_assigned_goto_list: case stmt_kind_two_way_if:
    case stmt_kind_arithmetic_if: case stmt_kind_two_way_if2: case stmt_kind_return: case stmt_kind_stop:
      return false;
    case stmt_kind_computed_goto:
    case stmt_kind_call: {
      // blockifrewrite_cut clears slot 0 only, so j must not occur again: successors [j, a, j]
      // give false.
      if (succ(l, 0) != j) return false;
      for (int32_t i = 1; i < l->flow_succ_count; ++i)
        if (l->flow_succs[i] == j) return false;
      return true;
    }
    case stmt_kind_logical_if:
      return succ(l, 0) != j && succ(l, 1) == j;
    default:
      return succ(l, 0) == j;
  }
}

void iftoblockif_rewrite(ifgroup_record* root, statement_record* outer_end_if) {
  state.initialised = true;
  const int32_t limit = switch_block.if_block_nesting_limit;
  // A negative limit turns the check off. It comes before the first change, so a tree that is too
  // deep stays wholly as it was: depth 4 with limit 3 is reported at the first IF and left alone.
  if (limit >= 0) {
    state.depth_found = blockifrewrite_tree_depth(root);
    if (state.depth_found > limit) {
      msg_report_stmt(blockifrewrite_msg_too_deep, root->if_stmt);
      return;
    }
  }
  rewrite_level(root, outer_end_if);
}

void blockifrewrite_module_reset() { state = blockifrewrite_state_type{}; }

}  // namespace lor
