/*
 * Rewrites ELSE IF chains as nested block IFs: IF (A), ELSE IF (B), END IF becomes IF (A), ELSE,
 * IF (B), END IF, END IF. convertelse_entry sets the shared state and walks the block tree. For
 * each block chosen, scan builds a tree of records for its IF groups, with a cell for each ELSE IF
 * that qualifies, and then converts the records, inner groups first. Conversion has to keep the
 * lexical chain, the flow links in both directions and the label of the old END IF in step.
 */
#include "restructure/convertelse.hpp"

#include <new>
#include <utility>
#include <vector>

#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"

namespace lor {
namespace {

struct else_if_cell {
  statement_record* stmt = nullptr;
  else_if_cell* previous = nullptr;
  else_if_cell* next = nullptr;
};

// One IF group with its nested groups and its ELSE IF cells in source order. The end_if field
// stays null until collect meets the END IF, and a record without one is not converted.
struct else_if_record {
  statement_record* if_stmt = nullptr;
  statement_record* end_if = nullptr;
  else_if_record* parent = nullptr;
  else_if_record* next = nullptr;
  else_if_record* first_child = nullptr;
  else_if_record* last_child = nullptr;
  else_if_cell* first_else_if = nullptr;
  else_if_cell* last_else_if = nullptr;
};

struct convertelse_state_type {
  bool initialised = false;
  statement_record* requested = nullptr;
  bool convert_all = false;
  else_if_record* first_top = nullptr;
  else_if_record* last_top = nullptr;
  bool any_else_if = false;
};
convertelse_state_type state;

// No destructor is run for these objects, so T must own nothing; scan calls heap_release once it
// is done with them.
template <class T> T* make() {
  void* mem = nullptr;
  heap_allocate(mem, sizeof(T));
  return new (mem) T{};
}

bool is_loop_end(int32_t k) {
  return k == stmt_kind_enddo || k == stmt_kind_end_do_reduction || k == stmt_kind_end_do_recurrence ||
         k == stmt_kind_end_do;
}

// Changes one entry at most: a statement listed twice keeps its second link, and without a match
// nothing changes.
void replace_first(flow_link_array a, int32_t n, const statement_record* old_stmt, statement_record* new_stmt) {
  for (int32_t i = 0; i < n; ++i)
    if (a[i] == old_stmt) {
      a[i] = new_stmt;
      return;
    }
}

// Fills S's own side of the links; the caller must mend the arrays of the neighbours.
void set_links(statement_record* s, std::vector<statement_record*> preds, std::vector<statement_record*> succs) {
  s->flow_preds = flow_new_pred_array(static_cast<int32_t>(preds.size()));
  s->flow_pred_count = static_cast<int32_t>(preds.size());
  for (std::size_t i = 0; i < preds.size(); ++i) s->flow_preds[i] = preds[i];
  s->flow_succs = flow_new_succ_array(static_cast<int32_t>(succs.size()));
  s->flow_succ_count = static_cast<int32_t>(succs.size());
  for (std::size_t i = 0; i < succs.size(); ++i) s->flow_succs[i] = succs[i];
}

void lexical_unlink_raw(statement_record* t) {
  if (t->lexical_pred != nullptr) t->lexical_pred->lexical_succ = t->lexical_succ;
  if (t->lexical_succ != nullptr) t->lexical_succ->lexical_pred = t->lexical_pred;
  if (current_unit_globals.last_statement == t) current_unit_globals.last_statement = t->lexical_pred;
}

void lexical_link_after(statement_record* t, statement_record* after) {
  t->lexical_pred = after;
  t->lexical_succ = after->lexical_succ;
  if (after->lexical_succ != nullptr) after->lexical_succ->lexical_pred = t;
  after->lexical_succ = t;
  if (current_unit_globals.last_statement == after) current_unit_globals.last_statement = t;
}

// The label of X moves to N: the target statement of X's label goes between X and N.
void move_label(statement_record* x, statement_record* n) {
  statement_record* t = convertelse_target_predecessor(x);
  statement_record* g = nullptr;
  // G becomes the nearest executable statement before the target, the one that may fall through
  // into it. For a loop end its first flow successor is taken instead.
  for (statement_record* p = t->lexical_pred; p != nullptr; p = p->lexical_pred) {
    if (p->type_of_statement < stmt_kind_first_nonexecutable && p->type_of_statement != stmt_kind_null &&
        p->type_of_statement != stmt_kind_none) {
      g = is_loop_end(p->type_of_statement) && p->flow_succ_count > 0 ? p->flow_succs[0] : p;
      break;
    }
  }
  // G counts only if the flow leads from it to the target; after a GO TO elsewhere nothing falls
  // through.
  bool g_is_pred = false;
  for (int32_t i = 0; g != nullptr && i < t->flow_pred_count; ++i) g_is_pred = g_is_pred || t->flow_preds[i] == g;
  if (!g_is_pred) g = nullptr;
  lexical_unlink_raw(t);
  lexical_link_after(t, x);
  // The fall-through path G, T, X, N becomes G, X, T, N, each call mending one end of a link.
  // Other predecessors of T keep their links to it and so now arrive after X.
  if (g != nullptr) {
    replace_first(g->flow_succs, g->flow_succ_count, t, x);
    replace_first(t->flow_preds, t->flow_pred_count, g, x);
    replace_first(x->flow_succs, x->flow_succ_count, n, t);
    replace_first(n->flow_preds, n->flow_pred_count, x, t);
    replace_first(x->flow_preds, x->flow_pred_count, t, g);
  } else {
    *flow_pred_slot(t->flow_preds, t->flow_pred_count) = x;
    flow_purge_pred(t, x);
    flow_replace_succ(x, n, t);
    flow_replace_pred(n, x, t);
  }
  if (t->flow_succ_count > 0) t->flow_succs[0] = n;
  // Jumps from an earlier part may aim at this label. They must reach N, the outer END IF, because
  // X now closes an inner IF.
  n->label = x->label;
  x->label = 0;
}

// The old END IF X stays the innermost one. Each ELSE IF gets an ELSE in front of it and a new END
// IF right after X, so two ELSE IFs give the order X, second new, first new, and the first new one
// closes the outermost IF.
void convert_record(else_if_record* r) {
  statement_record* x = r->end_if;
  statement_record* p = r->if_stmt;
  if (x == nullptr || p == nullptr) return;
  x->stmt_flags |= stmt_flag_restructured;
  for (else_if_cell* c = r->first_else_if; c != nullptr; c = c->next) {
    statement_record* e = c->stmt;
    e->type_of_statement = stmt_kind_block_if;
    e->stmt_flags |= stmt_flag_restructured;
    statement_record* l = nullptr;
    stmt_create(l, stmt_kind_else, nullptr, e->line, 0, nullptr, nullptr, true, e, nullptr);
    // The false branch of P now runs P, ELSE, E; P and E must both be redirected to the new
    // statement.
    set_links(l, {p}, {e});
    replace_first(p->flow_succs, p->flow_succ_count, e, l);
    replace_first(e->flow_preds, e->flow_pred_count, p, l);
    statement_record* n = nullptr;
    stmt_create(n, stmt_kind_end_if, nullptr, x->line, 0, nullptr, nullptr, true, nullptr, x);
    // F ends the part before the new ELSE, or is P when that part is empty. The part now belongs
    // to the outer IF, so its flow must go to N and no longer to X.
    statement_record* f = convertelse_end_of_part_before(l, p);
    if (is_loop_end(f->type_of_statement) && f->flow_succ_count > 0) f = f->flow_succs[0];
    statement_record* v = x->flow_succ_count > 0 ? x->flow_succs[0] : nullptr;
    bool f_is_pred = false;
    for (int32_t i = 0; i < x->flow_pred_count; ++i) f_is_pred = f_is_pred || x->flow_preds[i] == f;
    if (f_is_pred) {
      int32_t w = 0;
      bool removed = false;
      for (int32_t i = 0; i < x->flow_pred_count; ++i) {
        if (!removed && x->flow_preds[i] == f) {
          removed = true;
          continue;
        }
        x->flow_preds[w++] = x->flow_preds[i];
      }
      x->flow_pred_count = w;
      set_links(n, {f, x}, {v});
      replace_first(f->flow_succs, f->flow_succ_count, x, n);
    } else {
      // The part before the ELSE does not flow to X, for instance because it ends in a GO TO, so N
      // is reached from X alone.
      set_links(n, {x}, {v});
    }
    if (x->flow_succ_count > 0) x->flow_succs[0] = n;
    if (v != nullptr) replace_first(v->flow_preds, v->flow_pred_count, x, n);
    // Done after X and N are linked, since move_label puts the target into that link. X's label is
    // 0 afterwards, so later cells skip this.
    if (x->label != 0) move_label(x, n);
    // The next ELSE IF hangs on the false branch of this one.
    p = e;
  }
}

bool wanted(const else_if_record* r) {
  if (r->first_else_if == nullptr) return false;
  if (state.requested == nullptr || state.convert_all) return true;
  // A request for one ELSE IF selects its whole group, and all cells of that group are then
  // converted.
  for (const else_if_cell* c = r->first_else_if; c != nullptr; c = c->next)
    if (c->stmt == state.requested) return true;
  return false;
}

// Depth first, children before the record itself, with an explicit stack.
void convert_records() {
  std::vector<std::pair<else_if_record*, bool>> todo;
  for (else_if_record* r = state.first_top; r != nullptr; r = r->next) todo.emplace_back(r, false);
  std::vector<std::pair<else_if_record*, bool>> ordered(todo.rbegin(), todo.rend());
  todo = std::move(ordered);
  while (!todo.empty()) {
    auto [r, children_done] = todo.back();
    todo.pop_back();
    if (children_done) {
      if (wanted(r)) convert_record(r);
      continue;
    }
    todo.emplace_back(r, true);
    std::vector<else_if_record*> kids;
    for (else_if_record* c = r->first_child; c != nullptr; c = c->next) kids.push_back(c);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) todo.emplace_back(*it, false);
  }
}

void collect(block_record* b, bool inner) {
  else_if_record* current = nullptr;
  for (statement_record* s = b->block_first; s != nullptr && s != b->block_last; s = s->lexical_succ) {
    if (s->block != b && s->block != nullptr) {
      // S lies in another block: climb to the child of B that holds it and go on after that
      // child's last statement. Child blocks are left to walk_blocks.
      block_record* child = s->block;
      while (child->block_outer != nullptr && child->block_outer != b) child = child->block_outer;
      if (child->block_outer == b && child->block_last != nullptr) s = child->block_last;
      if (s == b->block_last) break;
      continue;
    }
    const int32_t k = s->type_of_statement;
    if (k < stmt_kind_none || k >= stmt_kind_first_nonexecutable) continue;
    if (k == stmt_kind_block_if) {
      else_if_record* r = make<else_if_record>();
      r->if_stmt = s;
      r->parent = current;
      if (current != nullptr) {
        if (current->last_child != nullptr) current->last_child->next = r;
        else current->first_child = r;
        current->last_child = r;
      } else {
        if (state.last_top != nullptr) state.last_top->next = r;
        else state.first_top = r;
        state.last_top = r;
      }
      current = r;
    } else if (k == stmt_kind_else_if && current != nullptr) {
      // INNER is set for blocks below a loop or unit and for a requested ELSE IF; otherwise the
      // chain must hold a constant condition.
      if (state.convert_all || inner || convertelse_chain_has_constant(s)) {
        else_if_cell* c = make<else_if_cell>();
        c->stmt = s;
        c->previous = current->last_else_if;
        if (current->last_else_if != nullptr) current->last_else_if->next = c;
        else current->first_else_if = c;
        current->last_else_if = c;
        state.any_else_if = true;
      }
    } else if (k == stmt_kind_end_if && current != nullptr) {
      current->end_if = s;
      // Later ELSE IFs belong to the enclosing group again.
      current = current->parent;
    }
  }
}

void scan(block_record* b, bool inner) {
  Lqqmrk();
  state.first_top = state.last_top = nullptr;
  state.any_else_if = false;
  collect(b, inner);
  if (state.any_else_if) convert_records();
  // Cleared before heap_release, so that the state keeps no pointer to the released records.
  state.first_top = state.last_top = nullptr;
  heap_release();
}

// Walks a block and its following siblings, with an explicit stack of (block, inner flag).
void walk_blocks(block_record* first, bool inner) {
  std::vector<std::pair<block_record*, bool>> todo;
  todo.emplace_back(first, inner);
  while (!todo.empty()) {
    auto [b, f] = todo.back();
    todo.pop_back();
    if (b == nullptr) continue;
    if (b->block_next != nullptr && b != first) todo.emplace_back(b->block_next, f);
    if (b == first && b->block_next != nullptr) todo.emplace_back(b->block_next, f);
    const int32_t k = b->block_kind;
    if (k == block_kind_reduction || k == block_kind_recurrence) continue;
    if ((k >= block_kind_wrapped_loop && k <= block_kind_doall_group) || k == block_kind_unit) {
      bool descend = false, do_scan = false;
      // A request or convert_all overrides the block flags tested below.
      if (state.convert_all || state.requested != nullptr) {
        descend = do_scan = true;
      } else if (b->block_flags2 & block_flag2_not_optimized) {
      } else if (b->block_flags & block_flag_entered_from_outside) {
        descend = true;
      } else {
        descend = true;
        do_scan = (b->feature_flags & 1u) != 0;
      }
      if (do_scan) scan(b, f);
      if (descend && b->block_inner != nullptr) todo.emplace_back(b->block_inner, true);
    } else if (b->block_inner != nullptr) {
      todo.emplace_back(b->block_inner, f);
    }
  }
}

}  // namespace

void convertelse_entry(block_record* b, statement_record* e, bool convert_all) {
  state = convertelse_state_type{};
  state.initialised = true;
  state.requested = e;
  state.convert_all = convert_all;
  // With convert_all the walk starts at the root whatever B is. Otherwise a non-null E sets the
  // inner flag, so collect makes cells without the constant test and wanted then picks the group
  // holding E.
  block_record* root = current_unit_globals.root_block;
  if (convert_all) walk_blocks(root, false);
  else walk_blocks(b != nullptr ? b : root, e != nullptr);
}

// The walk starts from the chain's IF, not from E, so a constant condition in front of E counts
// too.
bool convertelse_chain_has_constant(statement_record* e) {
  statement_record* s = flow_matching_if(flow_matching_end_if(e, false));
  // The bound ends the walk even if the flow links form a cycle.
  for (int32_t guard = 0; s != nullptr && guard < 1000000; ++guard) {
    if (s->stmt_expression != nullptr && s->stmt_expression->type_of_operation == op_constant) return true;
    statement_record* next = nullptr;
    for (int32_t i = 0; i < s->flow_succ_count; ++i)
      if (s->flow_succs[i] != nullptr && s->flow_succs[i]->type_of_statement == stmt_kind_else_if)
        next = s->flow_succs[i];
    s = next;
  }
  return false;
}

statement_record* convertelse_end_of_part_before(statement_record* l, statement_record* p) {
  for (statement_record* x = l->lexical_pred; x != nullptr; x = x->lexical_pred) {
    if (x == p) return p;
    if (x->type_of_statement >= stmt_kind_none && x->type_of_statement < stmt_kind_first_nonexecutable) return x;
  }
  return p;
}

// X must have a target statement among its flow predecessors; move_label uses the result without a
// null check.
statement_record* convertelse_target_predecessor(statement_record* x) {
  for (int32_t i = 0; i < x->flow_pred_count; ++i)
    if (x->flow_preds[i] != nullptr && x->flow_preds[i]->type_of_statement == stmt_kind_target)
      return x->flow_preds[i];
  rt_report_missing_return("Convertelsf43d5_findtarget4xnce");
}

void convertelse_module_init() { state.initialised = true; }
bool convertelse_initialised() { return state.initialised; }
void convertelse_finish() {}
void convertelse_module_reset() { state = convertelse_state_type{}; }

}  // namespace lor
