// Stmtreorder: reordering statement groups with repaired flow links.
#include "ir/stmt_reorder.hpp"

#include <initializer_list>
#include <vector>

#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"

namespace lor {
namespace {

// There is one cell per flow entry, nil entries included, so that counting i cells along the list
// finds entry i.
struct saved_cell {
  statement_record* stmt;
  saved_cell* next;
};
struct saved_links {
  saved_cell* succs;
  saved_cell* preds;
};

struct group_entry {
  statement_record* first = nullptr;
  statement_record* last = nullptr;
  statement_record* entry = nullptr;  // where control from another group comes in
  statement_record* exit = nullptr;   // where control leaves for another group
};

// During a reordering scratch1 holds the group number: -1 for a statement not touched, 0 for one
// seen but in no group, 1 to n in the wanted order. A nil statement reads as -1 and so counts as
// being in no group.
int32_t group_of(const statement_record* s) { return s != nullptr ? static_cast<int32_t>(s->scratch1) : -1; }
void set_group(statement_record* s, int32_t g) { s->scratch1 = g; }
bool in_no_group(const statement_record* s) { return group_of(s) <= 0; }

const saved_links* saved_of(const statement_record* s) { return reinterpret_cast<const saved_links*>(s->scratch2); }

// This has to run before a link of the statement is cut, since it records the links as they stand;
// a second call keeps the first record.
void ensure_saved(statement_record* s) {
  if (s != nullptr && s->scratch2 == 0) stmt_reorder_save_links(s);
}

// Successor i (0-based) of A, read from the saved list when the entry has been emptied.
const statement_record* successor(const statement_record* a, int32_t i) {
  if (i < a->flow_succ_count && a->flow_succs[i] != nullptr) return a->flow_succs[i];
  const saved_links* saved = saved_of(a);
  if (saved == nullptr) return nullptr;
  const saved_cell* c = saved->succs;
  for (int32_t k = 0; c != nullptr && k < i; ++k) c = c->next;
  return c != nullptr ? c->stmt : nullptr;
}

// The terminal kinds after END: stmt_kind_end + 1 .. stmt_kind_last_terminal.
bool in_terminal_tail(int32_t k) { return k > stmt_kind_end && k <= stmt_kind_last_terminal; }

bool kind_in(int32_t k, std::initializer_list<int32_t> codes) {
  for (int32_t c : codes)
    if (c == k) return true;
  return false;
}

// The kinds whose default successor is successor 1.
bool falls_to_first(int32_t k) {
  // The kinds are compared as ranges, so the answer rests on the numeric order of the kind
  // constants: a kind inserted inside one of these ranges is taken to fall to its first successor.
  return (k >= stmt_kind_assignment && k <= stmt_kind_dimension_bracket) || k == stmt_kind_computed_goto ||
         k == stmt_kind_logical_if || k == stmt_kind_end_logical_if ||
         (k >= stmt_kind_block_if && k <= stmt_kind_pause) || k == stmt_kind_do ||
         (k >= stmt_kind_forall && k <= stmt_kind_do_reduction) || k == stmt_kind_do_recurrence ||
         (k > stmt_kind_end_do_recurrence && k <= stmt_kind_do_while) || k == stmt_kind_end_parallel_sections ||
         k == stmt_kind_begin_section || k == stmt_kind_unit_header ||
         (k >= stmt_kind_begin_box && k <= stmt_kind_stop_temporaries) ||
         (k >= stmt_kind_parallel && k <= stmt_kind_expression_statement) ||
         (k >= stmt_kind_assert && k <= stmt_kind_subroutine_heading) || k == stmt_kind_module_heading ||
         k == stmt_kind_executable_mark || k == stmt_kind_executable_mark2 || k == stmt_kind_assert2;
}

bool never_default(int32_t k) {
  // A link out of one of these kinds is never cut or redirected: a GOTO from group 2 into group 1
  // still reaches its target wherever the two groups end up.
  return k == stmt_kind_none || k == stmt_kind_end_like || (k >= stmt_kind_f90_first && k <= stmt_kind_f90_last) ||
         k == stmt_kind_block_data_heading || kind_is_nonflow(k) ||
         kind_in(k, {stmt_kind_goto, stmt_kind_assigned_goto, stmt_kind_assigned_goto_list, stmt_kind_two_way_if,
         stmt_kind_arithmetic_if, stmt_kind_two_way_if2, stmt_kind_parallel_sections, stmt_kind_end_section,
         stmt_kind_switch, stmt_kind_unknown_side_effects, stmt_kind_return, stmt_kind_stop, stmt_kind_end,
         stmt_kind_unit_end, stmt_kind_flow_source, stmt_kind_flow_sink});
}

// Cuts the A -> B edge of A's successor entry on both sides (the entries become empty).
void cut_edge(statement_record* a, int32_t succ_index, statement_record* b) {
  // The entry is emptied, not removed, because successor positions carry meaning, such as
  // successor 2 of a DO header, its exit; join later fills the same position again.
  a->flow_succs[succ_index] = nullptr;
  for (int32_t i = b->flow_pred_count - 1; i >= 0; --i) {
    if (b->flow_preds[i] == a) {
      b->flow_preds[i] = nullptr;
      return;
    }
  }
}

// Every empty successor entry of A becomes B, and B gets A in as many predecessor entries (its
// empty ones first).
void join(statement_record* a, statement_record* b) {
  int32_t filled = 0;
  for (int32_t i = 0; i < a->flow_succ_count; ++i) {
    if (a->flow_succs[i] == nullptr) {
      a->flow_succs[i] = b;
      ++filled;
    }
  }
  for (int32_t i = 0; i < b->flow_pred_count && filled > 0; ++i) {
    if (b->flow_preds[i] == nullptr) {
      b->flow_preds[i] = a;
      --filled;
    }
  }
  // When B has fewer empty entries than were filled in A, the rest get new slots, so that both
  // sides record the edge equally often.
  for (; filled > 0; --filled) *flow_pred_slot(b->flow_preds, b->flow_pred_count) = a;
}

// The closer of a logical IF (its successor 2) or of a block IF (its END IF); nil for others.
statement_record* if_closer(statement_record* s) {
  if (s->type_of_statement == stmt_kind_logical_if) return s->flow_succ_count > 1 ? s->flow_succs[1] : nullptr;
  if (s->type_of_statement != stmt_kind_block_if) return nullptr;
  // The count becomes 1 at s itself; an inner block IF raises it to 2 and its END IF brings it
  // back to 1, so only the END IF that belongs to s reaches 0.
  int32_t open = 0;
  for (statement_record* t = s; t != nullptr; t = t->lexical_succ) {
    if (t->type_of_statement == stmt_kind_block_if) ++open;
    if (t->type_of_statement == stmt_kind_end_if && --open == 0) return t;
  }
  return nullptr;
}

}  // namespace

void stmt_reorder_save_links(statement_record* stmt) {
  saved_links* saved = nullptr;
  heap_allocate(saved, sizeof(saved_links));
  saved->succs = saved->preds = nullptr;
  auto save = [](flow_link_array a, int32_t n) {
    saved_cell* head = nullptr;
    saved_cell** tail = &head;
    for (int32_t i = 0; i < n; ++i) {
      saved_cell* c = nullptr;
      heap_allocate(c, sizeof(saved_cell));
      c->stmt = a[i];
      c->next = nullptr;
      *tail = c;
      tail = &c->next;
    }
    return head;
  };
  saved->succs = save(stmt->flow_succs, stmt->flow_succ_count);
  saved->preds = save(stmt->flow_preds, stmt->flow_pred_count);
  stmt->scratch2 = reinterpret_cast<std::intptr_t>(saved);
}

bool stmt_reorder_is_plain_flow_link(const statement_record* q, const statement_record* s) {
  switch (s->type_of_statement) {
    // The link from the logical IF itself is its false branch; only a link from the guarded
    // statement counts as falling into the end.
    case stmt_kind_end_logical_if: return q->type_of_statement != stmt_kind_logical_if;
    // An ELSE IF or ELSE is reached by the false branch of an earlier part, not by falling out of
    // the statements before it.
    case stmt_kind_else_if:
    case stmt_kind_else: return false;
    case stmt_kind_end_if: {
      // Statements without successors are skipped, so the only link accepted comes from the
      // nearest statement before the END IF that leads anywhere; links from the ends of earlier
      // parts are branches.
      const statement_record* p = s->lexical_pred;
      while (p != nullptr && p->flow_succ_count == 0) p = p->lexical_pred;
      return p == q;
    }
    default: return true;
  }
}

// The scratch2 of a must be 0 or a record made by stmt_reorder_save_links, because it is read as a
// pointer. The record lets the test still work after an entry of a has been emptied.
bool stmt_reorder_is_default_succ(const statement_record* a, const statement_record* b) {
  const saved_links* sa = saved_of(a);
  const bool has_succs = a->flow_succ_count > 0 || (sa != nullptr && sa->succs != nullptr);
  if (!has_succs || b->flow_pred_count == 0 || b->type_of_statement >= stmt_kind_first_nonexecutable) return false;
  const int32_t k = a->type_of_statement;
  if (never_default(k)) return false;
  // A loop end leads back to its header, so the statement it falls to is the header's exit: for
  // header h, loop end e and following statement x, successor 1 of e is h, successor 2 of h is x,
  // and x is the default of e.
  if (kind_is_loop_end(k)) {
    const statement_record* h = successor(a, 0);
    return h != nullptr && successor(h, 1) == b;
  }
  if (falls_to_first(k)) {
    // A loop that is moved leaves through its header's exit, successor 2.
    if (kind_is_do_header(k)) return successor(a, 0) == b || successor(a, 1) == b;
    return successor(a, 0) == b;
  }
  // The terminal kinds past END but stmt_kind_end_like, and the further DO header.
  if ((in_terminal_tail(k) && k != stmt_kind_end_like) || k == stmt_kind_do_header2) {
    msg_report(msg_internal_error);
    rt_report_missing_return("Reorderstacwmen_defaultflow");
  }
  ir_internal_error("unknown stmt type");
}

void stmt_reorder_groups(statement_record* first, statement_record* last, const stmt_reorder_group_list& groups) {
  statement_record* f = first;
  statement_record* l = last;
  Lqqmrk();
  stmt_fill_scratch1(-1);
  stmt_fill_scratch2(0);
  for (statement_record* s = f; s != nullptr; s = s->lexical_succ) {
    set_group(s, 0);
    stmt_reorder_save_links(s);
    if (s == l) break;
  }
  for (statement_record* s = f->lexical_pred; s != nullptr; s = s->lexical_pred) {
    set_group(s, 0);
    ensure_saved(s);
    if (s->flow_succ_count > 0) break;
  }
  for (statement_record* s = l->lexical_succ; s != nullptr; s = s->lexical_succ) {
    set_group(s, 0);
    ensure_saved(s);
    if (s->flow_pred_count > 0) break;
  }
  const int32_t n = groups.count;
  std::vector<group_entry> g(static_cast<std::size_t>(n) + 1);
  for (int32_t i = 1; i <= n; ++i) {
    const stmt_reorder_group_pair& p = groups.pairs[i - 1];
    g[static_cast<std::size_t>(i)].first = p.first;
    g[static_cast<std::size_t>(i)].last = p.last;
    for (statement_record* s = p.first; s != nullptr; s = s->lexical_succ) {
      set_group(s, i);
      if (s == p.last) break;
    }
  }

  // Groups already in place at the front.
  int32_t k = 1;
  // With the groups lying in the order 1, 2, 4, 3, k reaches 3 at group 2 and the loop stops at
  // group 4, whose first statement becomes f. The backward loop further down stops at group 3 with
  // m still 4, so only groups 3 and 4 are relinked.
  for (statement_record* s = f; s != nullptr; s = s->lexical_succ) {
    const int32_t gs = group_of(s);
    if (gs == k) {
      ++k;
    } else if (gs > 0 && !(gs == k - 1 && group_of(s->lexical_pred) == gs)) {
      f = s;
      break;
    }
    if (s == l) break;
  }
  // k is now the first group not found in place; at n or beyond, no second group is left for it to
  // trade places with.
  if (n <= k) {
    heap_release();
    return;
  }
  // The statements before F and after L stay where they are.
  statement_record* lexical_pred = f->lexical_pred;
  int32_t m = n;
  for (statement_record* s = l; s != nullptr; s = s->lexical_pred) {
    const int32_t gs = group_of(s);
    if (gs == m) {
      --m;
    } else if (gs > 0 && !(gs == m + 1 && group_of(s->lexical_succ) == gs)) {
      l = s;
      break;
    }
    if (s == f) break;
  }
  statement_record* lexical_succ = l->lexical_succ;
  // When the range now ends with an IF, it is stretched to the closer, so that the construct is
  // not split by the move.
  if (statement_record* closer = if_closer(l)) {
    l = closer;
    lexical_succ = l->lexical_succ;
    if (lexical_succ != nullptr) set_group(lexical_succ, 0);
    ensure_saved(lexical_succ);
  }

  // Widening.
  for (int32_t i = k; i <= m; ++i) {
    group_entry& e = g[static_cast<std::size_t>(i)];
    const stmt_reorder_group_pair& pair = groups.pairs[i - 1];
    // The group that begins at f has nothing before it in the range to take in. Ungrouped
    // statements directly before another group travel with it, back to an END IF, which belongs to
    // a construct begun earlier and is not taken.
    if (pair.first != f) {
      for (statement_record* s = e.first->lexical_pred; s != nullptr && in_no_group(s) &&
                                                        s->type_of_statement != stmt_kind_end_if;
           s = s->lexical_pred) {
        set_group(s, i);
        e.first = s;
        if (s == f) break;
      }
    }
    statement_record* p = pair.first;
    if ((p->stmt_flags & stmt_flag_conditional_assignment) != 0 && p->stmt_expression != nullptr &&
        p->stmt_expression->type_of_operation == op_conditional_assignment &&
        p->flow_succ_count > 1 && p->flow_succs[1] != nullptr && in_no_group(p->flow_succs[1])) {
      e.last = p->flow_succs[1];
      for (statement_record* s = p; s != nullptr; s = s->lexical_succ) {
        set_group(s, i);
        if (s == e.last) break;
      }
    }
  }
  // What is still in no group between F and L goes with the group before it (the first group when
  // it comes before every group), so that every statement keeps its place in the list.
  {
    // For example, with group 2, x, END IF, y, group 1 in the list, the widening has given y to
    // group 1 but stopped at the END IF; x and the END IF now go to group 2, whose last moves to
    // the END IF.
    int32_t current = 0;
    for (statement_record* s = f; s != nullptr; s = s->lexical_succ) {
      const int32_t gs = group_of(s);
      if (gs >= k && gs <= m) {
        current = gs;
      } else if (gs <= 0) {
        const int32_t owner = current != 0 ? current : group_of(f);
        if (owner >= k && owner <= m) {
          set_group(s, owner);
          group_entry& e = g[static_cast<std::size_t>(owner)];
          if (current == 0) e.first = s;
          else e.last = s;
        }
      }
      if (s == l) break;
    }
    // The first group's start moves back over statements given to it before it begins.
    for (int32_t i = k; i <= m; ++i) {
      group_entry& e = g[static_cast<std::size_t>(i)];
      while (e.first->lexical_pred != nullptr && e.first != f && group_of(e.first->lexical_pred) == i)
        e.first = e.first->lexical_pred;
      while (e.last->lexical_succ != nullptr && e.last != l && group_of(e.last->lexical_succ) == i)
        e.last = e.last->lexical_succ;
    }
  }

  // The fall-through links between different groups: found first on the unchanged graph (each
  // statement is an entry or exit of its group where one comes in or goes out), then cut on both
  // sides.
  struct cut {
    statement_record* from;
    int32_t succ_index;
    statement_record* to;
  };
  std::vector<cut> cuts;
  statement_record* external_pred = nullptr;
  statement_record* external_succ = nullptr;
  auto outside = [&](const statement_record* q) { return group_of(q) < k || group_of(q) > m; };
  for (int32_t i = k; i <= m; ++i) {
    group_entry& e = g[static_cast<std::size_t>(i)];
    for (statement_record* s = e.first; s != nullptr; s = s->lexical_succ) {
      ensure_saved(s);
      for (int32_t j = 0; j < s->flow_pred_count; ++j) {
        statement_record* q = s->flow_preds[j];
        if (q == nullptr || group_of(q) == i || !stmt_reorder_is_plain_flow_link(q, s)) continue;
        ensure_saved(q);
        if (!stmt_reorder_is_default_succ(q, s)) continue;
        e.entry = s;
        if (!outside(q)) continue;  // cut from q's side, as its group's exit
        external_pred = q;
        int32_t t = 0;
        while (t < q->flow_succ_count && q->flow_succs[t] != s) ++t;
        if (t < q->flow_succ_count) cuts.push_back(cut{q, t, s});
      }
      // Links that leave the group are recorded from this side, those into another moved group
      // included, while the loop above records only links from outside; so no edge is recorded by
      // both loops.
      for (int32_t j = 0; j < s->flow_succ_count; ++j) {
        statement_record* q = s->flow_succs[j];
        if (q == nullptr || group_of(q) == i || !stmt_reorder_is_plain_flow_link(s, q)) continue;
        ensure_saved(q);
        if (!stmt_reorder_is_default_succ(s, q)) continue;
        if (outside(q)) external_succ = q;
        e.exit = s;
        cuts.push_back(cut{s, j, q});
      }
      if (s == e.last) break;
    }
  }
  for (const cut& c : cuts) cut_edge(c.from, c.succ_index, c.to);

  // Relinking in the new order.
  statement_record* cursor = lexical_pred;
  statement_record* flow = external_pred;
  // For P, A (group 2), B (group 1), S, each falling to the next, the cuts have emptied three
  // links. The loop makes the order P, B, A in the list and in the flow, and the lines after it
  // tie A to S.
  for (int32_t i = k; i <= m; ++i) {
    group_entry& e = g[static_cast<std::size_t>(i)];
    if (cursor != nullptr) cursor->lexical_succ = e.first;
    e.first->lexical_pred = cursor;
    cursor = e.last;
    if (flow != nullptr && e.entry != nullptr) join(flow, e.entry);
    // A group without an exit, for example one that ends in a GOTO, leaves flow nil, and then no
    // fall-through link is made into the next group.
    flow = e.exit;
  }
  if (lexical_succ != nullptr)
    lexical_succ->lexical_pred = cursor;
  else
    current_unit_globals.last_statement = cursor;
  cursor->lexical_succ = lexical_succ;
  if (lexical_pred == nullptr) current_unit_globals.first_statement = g[static_cast<std::size_t>(k)].first;
  if (flow != nullptr && external_succ != nullptr) join(flow, external_succ);
  // The saved link lists were allocated after the mark and go with this release, so the pointers
  // in scratch2 must not be followed afterwards.
  heap_release();
}

}  // namespace lor
