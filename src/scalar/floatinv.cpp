#include "scalar/floatinv.hpp"

#include <initializer_list>
#include <utility>
#include <vector>

#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "dependence/address_taken.hpp"
#include "dependence/pointer_analysis.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/equivalence.hpp"
#include "ir/expr_calls.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/loop_cloning.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmt_copy.hpp"
#include "ir/stmt_queries.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir_analysis/loop_invariance.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "scalar/codefloat_loop.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/bounds_normalise.hpp"
#include "loops/temputil.hpp"
#include "restructure/dead_code.hpp"
#include "restructure/doloop_kit.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor {

floatinv_hooks_type floatinv_hooks;

namespace {

struct candidate {
  statement_record* if_stmt = nullptr;
  statement_record* else_stmt = nullptr;
  statement_record* end_if = nullptr;
  int32_t depth = 0;
  int32_t cost = 0;
};

// The modified marks of the loop being searched, kept for its repeated searches (versioning
// starts symbol generations of its own, so the marks are the phase's).
struct floatinv_state {
  bool stop = false;
  bool changed = false;
  int32_t unit_count = 0;
  std::vector<std::uint8_t> marked;  // by symbol number; later symbols count as marked
  std::vector<int32_t> groups;       // equivalence groups with a marked member
  std::vector<int32_t> store_pointers;  // base pointers of stores through pointers
  bool store_unbased = false;        // a store through a pointer with no base pointer
  bool stores_nonlocal = false;      // a store to anything but an unaliased local variable
  bool has_call = false;
};
floatinv_state st;

bool is_if_opener(int32_t k) { return k == stmt_kind_logical_if || k == stmt_kind_block_if; }
bool is_if_closer(int32_t k) { return k == stmt_kind_end_logical_if || k == stmt_kind_end_if; }
bool costly_header(int32_t k) {
  return k == stmt_kind_do || k == stmt_kind_forall || k == stmt_kind_forall2 || k == stmt_kind_doall ||
         k == stmt_kind_do_reduction;
}
bool counted_header(int32_t k) {
  return costly_header(k) || k == stmt_kind_cloop || k == stmt_kind_doacross || k == stmt_kind_do_recurrence ||
         k == stmt_kind_do_while;
}
statement_record* succ(const statement_record* s, int32_t i) {
  return s != nullptr && s->flow_succ_count > i ? s->flow_succs[i] : nullptr;
}

bool valid_symbol(int32_t s) { return s >= 1 && s <= sym_count(); }

// A local automatic variable or formal whose address is never taken: only its own name reaches it.
bool unaliased_local(int32_t s) {
  if (!valid_symbol(s)) return false;
  const symbol_record* r = sym_fetch(s);
  return r->level > 0 && (r->cflags & (cflag_extern | cflag_static)) == 0 &&
         (r->flags & (flag_pointer_based | flag_call_visible | flag_equivalenced | flag_volatile)) == 0 &&
         (r->flags2 & flags2_aliased) == 0 && !ptr_symbol_is_address_taken(s);
}

void mark(int32_t s) {
  for (int32_t steps = 0; valid_symbol(s) && steps < 64; ++steps) {
    if (static_cast<std::size_t>(s) < st.marked.size()) st.marked[static_cast<std::size_t>(s)] = 1;
    const symbol_record* r = sym_fetch(s);
    if ((r->flags & flag_equivalenced) != 0) st.groups.push_back(r->last_sym);
    if (r->origin == 0 || r->origin == s) return;
    s = r->origin;
  }
}

bool reads_through_pointer(const expression_node* e) {
  if (e->type_of_operation == op_deref) return true;
  if (e->type_of_operation != op_subscript) return false;
  const c_type_node* t = ctype_of_expression(e->left_node(), true);
  return t == nullptr || t->kind != ctype_array;
}

// The store target's storage: the variable it names, or the base pointer of a store through a
// pointer (0 when none can be named).
void classify_store(const expression_node* t) {
  for (int32_t steps = 0; t != nullptr && steps < 1000; ++steps) {
    const int32_t op = t->type_of_operation;
    if (op_is_reference(op)) {
      if (!unaliased_local(t->right_value())) st.stores_nonlocal = true;
      return;
    }
    if (op == op_member || (op == op_subscript && !reads_through_pointer(t))) {
      t = t->left_node();
    } else if (op == op_paren) {
      t = t->right_node();
    } else {
      st.stores_nonlocal = true;
      const expression_node* p = op == op_deref ? t->right_node() : op == op_subscript ? t->left_node() : nullptr;
      while (p != nullptr && p->type_of_operation == op_paren) p = p->right_node();
      if (p != nullptr && op_is_reference(p->type_of_operation))
        st.store_pointers.push_back(p->right_value());
      else
        st.store_unbased = true;
      return;
    }
  }
  st.stores_nonlocal = true;
  st.store_unbased = true;
}

bool is_call(const expression_node* n) { return expr_is_call(n, call_meaning::side_effects); }

template <class Visit> void each_node(const expression_node* e, Visit&& visit) {
  expr_walk_stack<const expression_node*> pending;
  if (e != nullptr) pending.push(e);
  while (!pending.empty()) {
    const expression_node* n = pending.pop();
    visit(n);
    const int32_t op = n->type_of_operation;
    if (op_has_right(op) && n->right.is_set()) pending.push(n->right_node());
    if (op_has_left(op) && n->left.is_set()) pending.push(n->left_node());
  }
}

void mark_statement(const statement_record* s) {
  if (kind_is_do_header(s->type_of_statement) || kind_is_any_loop_header(s->type_of_statement)) {
    int32_t index = 0;
    expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
    do_loop_control(s, index, initial, limit, step);
    mark(index);
  }
  const bool lists = ptr_lists_exist();
  each_node(s->stmt_expression, [&](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    if (op == op_assign) classify_store(n->left_node());
    if (op == op_ref_def || op == op_ref_read) mark(n->right_value());
    if (op != op_ref_use || !valid_symbol(n->right_value())) return;
    const int32_t sym = n->right_value();
    if (st.has_call && !unaliased_local(sym)) mark(sym);
    if (!lists) {
      const symbol_record* r = sym_fetch(sym);
      if ((r->flags & flag_pointer_based) != 0) {
        mark(sym);
        if (r->value_expr != nullptr && op_is_reference(r->value_expr->type_of_operation))
          mark(r->value_expr->right_value());
      }
      if (r->type == type_pointer) mark(sym);
    }
  });
}

void mark_loop(block_record* loop) {
  st.marked.assign(static_cast<std::size_t>(sym_count()) + 1, 0);
  st.groups.clear();
  st.store_pointers.clear();
  st.store_unbased = st.stores_nonlocal = st.has_call = false;
  for (statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_call) st.has_call = true;
    if (expr_holds_call(s->stmt_expression, call_meaning::side_effects)) st.has_call = true;
    if (s == loop->block_last) break;
  }
  if (st.has_call) st.stores_nonlocal = true;
  for (statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement < stmt_kind_first_nonexecutable) mark_statement(s);
    if (s == loop->block_last) break;
  }
}

bool volatile_symbol(const symbol_record* r) {
  return (r->flags & flag_volatile) != 0 ||
         ((r->flags2 & flags2_volatile_like) != 0 && (r->flags & flag_volatile_exempt) == 0);
}

bool symbol_modified(int32_t s) {
  if (!valid_symbol(s) || static_cast<std::size_t>(s) >= st.marked.size()) return true;
  const symbol_record* r = sym_fetch(s);
  if (r->symbol_class == sym_class_constant) return false;
  if (st.marked[static_cast<std::size_t>(s)] != 0) return true;
  if ((r->flags & flag_equivalenced) != 0)
    for (int32_t g : st.groups)
      if (g == r->last_sym) return true;
  if (unaliased_local(s)) return false;
  if (st.store_unbased) return true;
  for (int32_t p : st.store_pointers)
    if (ptr_may_reference(p, s)) return true;
  return false;
}

}  // namespace

bool floatinv_condition_invariant(const expression_node* condition, block_record* loop, bool fresh) {
  if (fresh) mark_loop(loop);
  if (condition == nullptr) return false;
  bool invariant = true;
  each_node(condition, [&](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    if (op == op_ref_def || op == op_ref_read || op == op_assign || is_call(n)) invariant = false;
    if (op == op_intrinsic_call || op == op_intrinsic_call2) {
      std::uint32_t flags = 0;
      if ((intrinsic_flags(n->left_value(), flags) & (0x1u | 0x4u | intrinsic_flag_side_effect)) != 0) invariant = false;
    }
    if (reads_through_pointer(n)) {
      const c_type_node* t = ctype_of_expression(n, true);
      if (st.stores_nonlocal || t == nullptr || (t->qualifiers & ctype_qualifier_volatile) != 0) invariant = false;
    }
    if (op == op_ref_use || op == op_ref_other) {
      const int32_t s = n->right_value();
      if (!valid_symbol(s) || volatile_symbol(sym_fetch(s)) || symbol_modified(s)) invariant = false;
    }
  });
  return invariant;
}

bool floatinv_condition_may_fault(const expression_node* condition) {
  bool fault = false;
  each_node(condition, [&](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    if (op == op_divide || op == op_mod || op == op_deref || (op == op_subscript && reads_through_pointer(n)))
      fault = true;
    if (op_is_reference(op) && valid_symbol(n->right_value()) && ctype_symbol_has_pointer(n->right_value()))
      fault = true;
  });
  // Element loads that code floating would guard (a variable subscript, a constant one outside the
  // array) are guarded here too: the index may be valid only where the loop runs.
  bool through_pointer = false;
  return fault || cf_may_fault(condition, through_pointer);
}

int32_t floatinv_exec_count(const statement_record* first, const statement_record* last) {
  int32_t n = 0;
  for (const statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (k < stmt_kind_first_nonexecutable && k != stmt_kind_end_logical_if && k != stmt_kind_end_logical_where &&
        k != stmt_kind_enddo && k != stmt_kind_null && k != stmt_kind_target &&
        !(k >= stmt_kind_start_temporaries && k <= stmt_kind_flow_sink))
      ++n;
    if (s == last) break;
  }
  return n;
}

statement_record* floatinv_last_executable(statement_record* first, statement_record* last) {
  statement_record* found = nullptr;
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    if (floatinv_exec_count(s, s) > 0) found = s;
    if (s == last) break;
  }
  if (found == nullptr) rt_report_missing_return("Floatinvar56ith_findaprecen028r");
  return found;
}

void floatinv_loop_edges(const block_record* loop, statement_record*& entry, statement_record*& exit) {
  statement_record* h = loop->block_first;
  const int32_t k = h->type_of_statement;
  entry = h->flow_pred_count > 0 ? h->flow_preds[0] : nullptr;
  if (k == stmt_kind_do || k == stmt_kind_do_reduction || k == stmt_kind_do_recurrence || k == stmt_kind_do_while) {
    exit = succ(h, 1);
  } else if (k == stmt_kind_forall || k == stmt_kind_forall2 || k == stmt_kind_doall || k == stmt_kind_doacross ||
             k == stmt_kind_begin_box) {
    exit = succ(loop->block_last, 0);
  } else {
    msg_report_p1(msg_internal_error, cs("missing case"));
    rt_report_missing_return("Floatinvar56ith_findsectiobasv1");
  }
}

namespace {

int32_t header_count(statement_record* first, statement_record* last) {
  int32_t n = 0;
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    if (counted_header(s->type_of_statement)) ++n;
    if (s == last) break;
  }
  return n;
}

// Statements of a part that goes with the IF's other version: deleted silently.
void quiet_range(statement_record* first, statement_record* last) {
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    s->stmt_marks |= stmt_mark_inserted;
    s->stmt_flags &= ~stmt_flag_keep;
    if (s == last) break;
  }
}

// Whether the loop's final index value can be seen: the index is not an unaliased local, or a
// statement outside the loop reads it (DO index cells set it, they do not read it).
bool index_read_outside(int32_t index, const block_record* loop) {
  if (!unaliased_local(index)) return true;
  bool inside = false;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    if (s == loop->block_first) inside = true;
    if (!inside && kind_is_executable(s->type_of_statement)) {
      bool read = false;
      expr_walk_stack<const expression_node*> pending;
      if (s->stmt_expression != nullptr) pending.push(s->stmt_expression);
      while (!pending.empty() && !read) {
        const expression_node* n = pending.pop();
        const int32_t op = n->type_of_operation;
        if ((op == op_ref_use || op == op_ref_read) && n->right_value() == index) read = true;
        if (op_has_right(op) && n->right.is_set()) pending.push(n->right_node());
        if (op_has_left(op) && n->left.is_set() && op != op_do_index) pending.push(n->left_node());
      }
      if (read) return true;
    }
    if (s == loop->block_last) inside = false;
  }
  return false;
}

struct floated {
  statement_record* if_stmt = nullptr;
  statement_record* else_stmt = nullptr;
  statement_record* end_if = nullptr;
};

// --- Lexical and tree edits of the versioning. ---

void lexical_take_out(statement_record* s) {
  statement_record* p = s->lexical_pred;
  statement_record* n = s->lexical_succ;
  if (p != nullptr) p->lexical_succ = n; else current_unit_globals.first_statement = n;
  if (n != nullptr) n->lexical_pred = p; else current_unit_globals.last_statement = p;
  s->lexical_pred = s->lexical_succ = nullptr;
}

void lexical_take_out_range(statement_record* first, statement_record* last) {
  statement_record* p = first->lexical_pred;
  statement_record* n = last->lexical_succ;
  if (p != nullptr) p->lexical_succ = n; else current_unit_globals.first_statement = n;
  if (n != nullptr) n->lexical_pred = p; else current_unit_globals.last_statement = p;
  first->lexical_pred = nullptr;
  last->lexical_succ = nullptr;
}

void lexical_put_after(statement_record* first, statement_record* last, statement_record* at) {
  statement_record* n = at->lexical_succ;
  at->lexical_succ = first;
  first->lexical_pred = at;
  last->lexical_succ = n;
  if (n != nullptr) n->lexical_pred = last; else current_unit_globals.last_statement = last;
}

void lexical_put_before(statement_record* s, statement_record* at) {
  statement_record* p = at->lexical_pred;
  s->lexical_pred = p;
  s->lexical_succ = at;
  at->lexical_pred = s;
  if (p != nullptr) p->lexical_succ = s; else current_unit_globals.first_statement = s;
}

flow_link_array links(std::initializer_list<statement_record*> to, bool preds) {
  flow_link_array a = preds ? flow_new_pred_array(static_cast<int32_t>(to.size()))
                            : flow_new_succ_array(static_cast<int32_t>(to.size()));
  int32_t i = 0;
  for (statement_record* s : to) a[i++] = s;
  return a;
}
void set_preds(statement_record* s, std::initializer_list<statement_record*> to) {
  s->flow_preds = links(to, true);
  s->flow_pred_count = static_cast<int32_t>(to.size());
}
void set_succs(statement_record* s, std::initializer_list<statement_record*> to) {
  s->flow_succs = links(to, false);
  s->flow_succ_count = static_cast<int32_t>(to.size());
}

// Moves block b, a child of loop l, to l's next sibling, one loop level shallower.
void block_to_next_sibling(block_record* b, block_record* l) {
  if (b->block_prev != nullptr) b->block_prev->block_next = b->block_next;
  else if (b->block_outer != nullptr) b->block_outer->block_inner = b->block_next;
  if (b->block_next != nullptr) b->block_next->block_prev = b->block_prev;
  b->block_prev = b->block_next = nullptr;
  block_decrement_depth(b);
  b->block_outer = l->block_outer;
  b->block_prev = l;
  b->block_next = l->block_next;
  if (l->block_next != nullptr) l->block_next->block_prev = b;
  l->block_next = b;
}

// The new block of a copy of l takes l's block record but for its place in the tree and its
// range, and with no trip counts yet; then l's block sets and, with the assertions switch, l's
// assertions.
void copy_block_data(block_record* l, block_record* nb) {
  block_take_record(nb, l);
  for (int32_t& w : nb->bound_expressions) w = 0;
  if (l->related_block == l) nb->related_block = nb;
  block_sets_copy(l, nb);
  if (switch_block.assertions_on != 0) assertdb_copy_assertions(l, nb, 0xFFFFFFFFu, false);
}

bool holds_loop_state(const expression_node* e) {
  bool found = false;
  each_node(e, [&](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    if (op >= op_loop_sdi && op <= op_raw_tripcount && op != op_loop_index) found = true;
  });
  return found;
}

// Loop-state and reduction operators of first..last that name `from` name `to`.
void rename_loop_block(statement_record* first, statement_record* last, const block_record* from, block_record* to) {
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    expr_walk_stack<expression_node*> pending;
    if (s->stmt_expression != nullptr) pending.push(s->stmt_expression);
    while (!pending.empty()) {
      expression_node* n = pending.pop();
      const int32_t op = n->type_of_operation;
      if ((op >= op_loop_sdi && op <= op_raw_tripcount) || (op >= op_c_reduction && op <= op_a_reduction) ||
          op == op_v_reduction || op == op_c_array_reduction) {
        if (n->left_block() == from) n->set_left_block(to);
        if (op >= op_loop_sdi && op <= op_raw_tripcount) continue;
      }
      if (op_has_right(op) && n->right.is_set()) pending.push(n->right_node());
      if (op_has_left(op) && n->left.is_set()) pending.push(n->left_node());
    }
    if (s == last) break;
  }
}

// The headers of the loop kinds whose exit leaves from the end statement.
bool exit_at_end(int32_t k) {
  return k == stmt_kind_forall || k == stmt_kind_forall2 || k == stmt_kind_doall || k == stmt_kind_doacross ||
         k == stmt_kind_begin_box;
}

// A new loop around first..last (a CONTINUE for an empty one) with L's control, made by the DO
// kit (180101) and then given L's block data, L's header and end kinds and flag words.
block_record* wrap_like(block_record* l, statement_record* first, statement_record* last) {
  statement_record* h = l->block_first;
  statement_record* e = l->block_last;
  block_record* nb = doloop_wrap_range(expr_copy(h->stmt_expression), first, last, false, doloop_msg_inserted, true);
  block_take_direction(nb, l);
  statement_record* nh = nb->block_first;
  statement_record* ne = nb->block_last;
  nh->line = h->line;
  ne->line = e->line;
  return nb;
}

// The kind fix-ups of a new loop nb made like L (after it holds its body).
void finish_like(block_record* l, block_record* nb) {
  statement_record* h = l->block_first;
  statement_record* e = l->block_last;
  statement_record* nh = nb->block_first;
  statement_record* ne = nb->block_last;
  nh->stmt_flags |= h->stmt_flags;
  ne->stmt_flags |= e->stmt_flags;
  const int32_t hk = h->type_of_statement;
  if (hk == stmt_kind_do || hk == stmt_kind_do_reduction || hk == stmt_kind_do_recurrence) return;
  nh->type_of_statement = hk;
  ne->type_of_statement = e->type_of_statement;
  nb->block_kind = l->block_kind;
  if (hk == stmt_kind_do_while) return;
  // The exit leaves from the end: the header keeps one predecessor and one successor.
  statement_record* out = succ(nh, 1);
  set_preds(nh, {nh->flow_preds[0]});
  set_succs(nh, {nh->flow_succs[0]});
  set_succs(ne, {out});
  if (out != nullptr) flow_replace_pred(out, nh, ne);
}

struct version_parts {
  statement_record* before_first = nullptr;  // nil: no Before part
  statement_record* before_last = nullptr;
  statement_record* after_first = nullptr;   // nil: a trivial After part
  statement_record* after_last = nullptr;
  bool has_then = false;
  bool has_else = false;
};

// Versions loop L around the IF, which stands directly in L's body. The IF, its ELSE and END IF
// leave L (the parts around them flow one into the next), and stand around L in L's parent; the
// ELSE part moves into a new loop like L after the ELSE, which gets copies of the Before and
// After parts.
floated version_loop(block_record* loop, floated f, const version_parts& parts) {
  statement_record* h = loop->block_first;
  statement_record* e = loop->block_last;
  block_record* parent = loop->block_outer;
  statement_record* ifs = f.if_stmt;
  statement_record* els = f.else_stmt;
  statement_record* eif = f.end_if;
  // 1.
  if (holds_loop_state(ifs->stmt_expression)) {
    statement_record* chain = nullptr;
    temputil_rewrite_statement(ifs, chain);
  }
  // 2.
  statement_record *entry = nullptr, *exit = nullptr;
  floatinv_loop_edges(loop, entry, exit);
  const bool exits_at_end = exit_at_end(h->type_of_statement);
  statement_record* leaving = exits_at_end ? e : h;
  // 3. The parts by flow: THEN from the IF's true successor, ELSE from the ELSE's successor.
  statement_record* then_first = succ(ifs, 0);
  const bool then_empty = then_first == els || then_first == eif;
  statement_record* else_first = succ(els, 0);
  const bool else_empty = else_first == eif;
  statement_record* next = succ(eif, 0);
  statement_record *then_last = nullptr, *else_last = nullptr;
  for (int32_t i = 0; i < eif->flow_pred_count; ++i) {
    statement_record* p = eif->flow_preds[i];
    if (p == nullptr || p == els || p == ifs) continue;
    if (stmt_in_range(p, els, eif)) else_last = p; else then_last = p;
  }
  statement_record* body_first = !then_empty ? then_first : !else_empty ? else_first : next;
  statement_record* body_from = !then_empty ? ifs : !else_empty ? els : eif;
  for (int32_t i = 0; i < ifs->flow_pred_count; ++i) {
    statement_record* p = ifs->flow_preds[i];
    flow_replace_succ(p, ifs, body_first);
    if (i == 0) flow_replace_pred(body_first, body_from, p); else flow_append_pred(body_first, p);
  }
  if (!then_empty) {
    statement_record* to = !else_empty ? else_first : next;
    flow_replace_succ(then_last, eif, to);
    flow_replace_pred(to, !else_empty ? els : eif, then_last);
  }
  if (!else_empty) {
    flow_replace_succ(else_last, eif, next);
    flow_replace_pred(next, eif, else_last);
  }
  // The ELSE part, lexically, for the new loop, without null statements at either end (the loop
  // flows from its first executable statement to its last).
  statement_record* else_lex_first = parts.has_else ? els->lexical_succ : nullptr;
  statement_record* else_lex_last = parts.has_else ? eif->lexical_pred : nullptr;
  while (else_lex_first != else_lex_last && else_lex_first->type_of_statement == stmt_kind_null)
    else_lex_first = else_lex_first->lexical_succ;
  while (else_lex_last != else_lex_first && else_lex_last->type_of_statement == stmt_kind_null)
    else_lex_last = else_lex_last->lexical_pred;
  // 4. and 5.
  lexical_take_out(ifs);
  lexical_take_out(els);
  lexical_take_out(eif);
  lexical_put_before(ifs, h);
  lexical_put_after(els, els, e);
  lexical_put_after(eif, eif, els);
  ifs->block = els->block = eif->block = parent;
  for (block_record* b = parent; b != nullptr && b->block_last == e; b = b->block_outer) b->block_last = eif;
  flow_replace_succ(entry, h, ifs);
  h->flow_preds[0] = ifs;
  set_preds(ifs, {entry});
  set_succs(ifs, {h, els});
  set_preds(els, {ifs});
  set_succs(els, {eif});
  if (exits_at_end) set_succs(e, {eif}); else h->flow_succs[1] = eif;
  set_preds(eif, {leaving, els});
  if (exit != nullptr) {
    set_succs(eif, {exit});
    flow_replace_pred(exit, leaving, eif);
  } else {
    eif->flow_succ_count = 0;
  }
  floated out{ifs, els, eif};
  int32_t index = 0;
  expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
  if (kind_is_do_header(h->type_of_statement) || kind_is_any_loop_header(h->type_of_statement))
    do_loop_control(h, index, initial, limit, step);
  // 6. The simple cases: L under one branch, an empty loop like L under the other where the
  // index's final value is read after it, or where L is a WHILE loop (whose test may change
  // something or never end).
  const bool simple = parts.before_first == nullptr && parts.after_first == nullptr;
  if (simple && !(parts.has_then && parts.has_else)) {
    const bool is_while = loop->block_kind == block_kind_while;
    if (!parts.has_then) {
      // L moves under the ELSE branch.
      lexical_take_out_range(h, e);
      lexical_put_after(h, e, els);
      h->flow_preds[0] = els;
      set_succs(ifs, {eif, els});
      set_succs(els, {h});
      set_preds(eif, {ifs, leaving});
    }
    const bool kept = is_while || (loop->block_kind != block_kind_box && index > 0 &&
                                   block_set_contains(index, loop) && index_read_outside(index, loop));
    if (kept) {
      // A CONTINUE on the other branch, in a loop like L.
      statement_record* cont = nullptr;
      if (!parts.has_then)
        stmt_create(cont, stmt_kind_continue, nullptr, ifs->line, 0, nullptr, ifs, false, nullptr, nullptr);
      else
        stmt_create(cont, stmt_kind_continue, nullptr, els->line, 0, nullptr, els, false, nullptr, nullptr);
      block_record* nb = wrap_like(loop, cont, cont);
      copy_block_data(loop, nb);
      delete_statement(cont);
      finish_like(loop, nb);
    }
    return out;
  }
  // 7. The general case: the ELSE part in a new loop like L, taken out of L to after the ELSE.
  statement_record* cont = nullptr;
  block_record* nb = nullptr;
  if (parts.has_else && !else_empty) {
    nb = wrap_like(loop, else_lex_first, else_lex_last);
    statement_record* nh = nb->block_first;
    statement_record* ne = nb->block_last;
    // What flowed into the new loop flows past it.
    statement_record* into = nh->flow_preds[0];
    statement_record* past = succ(nh, 1);
    flow_replace_succ(into, nh, past);
    flow_replace_pred(past, nh, into);
    lexical_take_out_range(nh, ne);
    lexical_put_after(nh, ne, els);
    nh->flow_preds[0] = els;
    nh->flow_succs[1] = eif;
    set_succs(els, {nh});
    flow_replace_pred(eif, els, nh);
    block_to_next_sibling(nb, loop);
  } else {
    stmt_create(cont, stmt_kind_continue, nullptr, els->line, 0, nullptr, els, false, nullptr, nullptr);
    nb = wrap_like(loop, cont, cont);
  }
  statement_record* nh = nb->block_first;
  statement_record* ne = nb->block_last;
  copy_block_data(loop, nb);
  loop_cloning_add_pair(h, nh);
  // Copies of the Before part after the new header and of the After part before the new end; the
  // copies take their originals' mark words, and copied loops are clones of their originals.
  auto copy_part = [&](statement_record* first, statement_record* last, bool after_header) {
    statement_record* made = nullptr;
    if (after_header)
      stmt_range_copy(first, last, nh, nullptr, succ(nh, 0), made, false, true);
    else
      stmt_range_copy(first, last, nullptr, ne, ne->flow_preds[0], made, false, true);
    for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
      statement_record* c = reinterpret_cast<statement_record*>(s->scratch1);
      if (c != nullptr) {
        c->stmt_marks |= s->stmt_marks;
        if (counted_header(s->type_of_statement) && s->type_of_statement == c->type_of_statement)
          loop_cloning_add_pair(s, c);
        c->scratch1 = 0;
      }
      s->scratch1 = 0;
      if (s == last) break;
    }
  };
  if (parts.before_first != nullptr) copy_part(parts.before_first, parts.before_last, true);
  if (parts.after_first != nullptr) copy_part(parts.after_first, parts.after_last, false);
  if (cont != nullptr) delete_statement(cont);
  // 8.
  rename_loop_block(nh, ne, loop, nb);
  if (current_unit_globals.block_set_table.exists())
    for (int32_t s : stmt_range_collect_symbols(nh, ne)) block_set_add(s, nb);
  // 9.
  finish_like(loop, nb);
  return out;
}

bool no_side_effects(const expression_node* e) {
  bool pure = true;
  each_node(e, [&](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    if (op == op_ref_def || op == op_ref_read || op == op_assign || is_call(n)) pure = false;
    if (op_is_reference(op) && valid_symbol(n->right_value()) && volatile_symbol(sym_fetch(n->right_value())))
      pure = false;
  });
  return pure;
}

// Whether a DO loop's control (its initial value, limit and step) can be evaluated in front of the
// searched loop: invariant in it, and unable to fault.
bool control_hoistable(block_record* b) {
  int32_t index = 0;
  expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
  do_loop_control(b->block_first, index, initial, limit, step);
  if (initial == nullptr || limit == nullptr) return false;
  for (const expression_node* x : {static_cast<const expression_node*>(initial), static_cast<const expression_node*>(limit), static_cast<const expression_node*>(step)}) {
    if (x == nullptr) continue;
    if (!floatinv_condition_invariant(x, nullptr, false) || floatinv_condition_may_fault(x)) return false;
  }
  return true;
}

// Whether the trip count of an inner DO loop can be had in front of the outermost level: its
// control can be evaluated there, and a count made earlier names nothing the searched loop sets.
bool count_usable_in_front(block_record* b) {
  if (!control_hoistable(b)) return false;
  for (int32_t w : {b->bound_expressions[block_bound_tripcount], b->bound_expressions[block_bound_raw_tripcount]}) {
    if (w > 0 && symbol_modified(w)) return false;
    if (w < 0) {
      const expression_node* x = expr_num_to_ptr(-w, true);
      if (x == nullptr || !floatinv_condition_invariant(x, nullptr, false) || floatinv_condition_may_fault(x))
        return false;
    }
  }
  return true;
}

// The assignments the trip count of inner loop b put before its header move in front of the
// outermost level's header; their temporaries are no longer local to the loops they left.
void hoist_count_statements(std::intptr_t chain, block_record* limit) {
  std::vector<statement_record*> made;
  for (auto* s = reinterpret_cast<statement_record*>(chain); s != nullptr;
       s = reinterpret_cast<statement_record*>(s->scratch4))
    made.push_back(s);
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    statement_record* s = *it;
    expression_node* x = s->stmt_expression;
    s->stmt_expression = nullptr;
    const int32_t line = s->line;
    block_record* from = s->block;
    delete_statement(s);
    statement_record* moved = nullptr;
    stmt_create(moved, stmt_kind_assignment, x, line, 0, limit->block_first, nullptr, false, nullptr, nullptr);
    const expression_node* target = x != nullptr && x->type_of_operation == op_assign ? x->left_node() : nullptr;
    if (target == nullptr || !op_is_reference(target->type_of_operation)) continue;
    for (block_record* o = from; o != nullptr && o != limit->block_outer; o = o->block_outer) {
      looplist_remove_local(target->right_value(), o);
      if (switch_block.assertions_on != 0)
        assertdb_clear_property(target->right_value(), assertdb_prop_belongs_to_loop, o, 0);
    }
  }
}

// The loops the IF may leave, innermost first: up to the searched loop, never out of the loop
// whose iteration number the condition reads, nor out of a loop with a directive in front.
std::vector<block_record*> float_levels(const statement_record* if_stmt, block_record* searched) {
  std::vector<block_record*> levels;
  if (block_under_directive(if_stmt->block)) return levels;
  for (block_record* b = if_stmt->block; b != nullptr; b = b->block_outer) {
    const int32_t hk = b->block_first != nullptr ? b->block_first->type_of_statement : 0;
    const bool do_loop = b->block_kind == block_kind_wrapped_loop && hk == stmt_kind_do;
    const bool while_loop = b->block_kind == block_kind_while && hk == stmt_kind_do_while;
    const bool doall = (b->block_kind == block_kind_doall || b->block_kind == block_kind_doall_group) &&
                       hk == stmt_kind_doall;
    if ((!do_loop && !while_loop && !doall) || b->block_outer == nullptr) break;
    bool counts_iterations = false;
    each_node(if_stmt->stmt_expression, [&](const expression_node* n) {
      if (n->type_of_operation == op_loop_index && n->left_block() == b) counts_iterations = true;
    });
    if (counts_iterations) break;
    levels.push_back(b);
    if (b == searched) break;
  }
  return levels;
}

bool runs_once(const block_record* b) {
  return b->block_kind != block_kind_while && do_loop_runs_once_or_more(b);
}

// The fault guard: a condition that may fault must not be evaluated where its loops would not run.
// The levels are cut at the first WHILE loop and at the first DO loop whose control cannot be
// evaluated in front of the outermost level. The guard, the AND of the outermost loop's test
// first, then inward (WHILE loops their condition, DO loops a trip count above 0), goes in front
// of the condition: where it fails some level runs no trip, so the original never tested the IF,
// and the ELSE version, whose ELSE part is never reached, runs the loops as written. False when no
// level can be floated safely.
bool guard_condition(statement_record* if_stmt, std::vector<block_record*>& levels) {
  bool all_run = true;
  for (const block_record* b : levels) all_run = all_run && runs_once(b);
  if (all_run) return true;
  std::size_t cut = levels.size();
  for (std::size_t i = 0; i < levels.size(); ++i) {
    block_record* b = levels[i];
    if (b->block_kind == block_kind_while) {
      cut = no_side_effects(b->block_first->stmt_expression) ? i + 1 : i;
      break;
    }
    if (!runs_once(b) && i + 1 < levels.size() && !count_usable_in_front(b)) {
      cut = i + 1;
      break;
    }
  }
  if (cut == 0) return false;
  levels.resize(cut);
  block_record* limit = levels.back();
  expression_node* guard = nullptr;
  std::vector<expression_node*> terms;
  for (block_record* b : levels) {
    if (runs_once(b)) continue;
    if (b->block_kind == block_kind_while) {
      terms.push_back(expr_copy(b->block_first->stmt_expression));
      continue;
    }
    if (b != limit && b->bound_expressions[block_bound_raw_tripcount] == 0 &&
        b->bound_expressions[block_bound_tripcount] == 0) {
      std::intptr_t chain = 0;
      bounds_normalise_loop(b, chain, 1);
      hoist_count_statements(chain, limit);
    }
    bool counted = false;
    expression_node* test = doloop_trip_count_test(b, counted);
    if (!counted) {
      for (expression_node* t : terms) expr_dispose(t);
      return false;
    }
    if (test != nullptr) terms.push_back(test);
  }
  // Outermost first, so that each test is evaluated only where the loops around it run.
  for (expression_node* t : terms) guard = guard == nullptr ? t : expr_make_op(t, op_and, guard);
  if (guard == nullptr) return true;
  if_stmt->stmt_expression = expr_make_op(guard, op_and, if_stmt->stmt_expression);
  return true;
}

// Floats the best candidate out of its loops, up to the searched loop.
bool float_candidate(const candidate& best, block_record* searched) {
  floated f{best.if_stmt, best.else_stmt, best.end_if};
  // An expanded routine's borders inside the IF would be split between the versions.
  for (const statement_record* s = f.if_stmt; s != nullptr && s != f.end_if; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_begin_expanded || s->type_of_statement == stmt_kind_end_expanded)
      return false;
  std::vector<block_record*> levels = float_levels(f.if_stmt, searched);
  if (levels.empty()) return false;
  // Out of a loop under a user's directive the IF would stand between the directive and its loop,
  // and the versions' temporaries would be shared among its threads.
  for (const block_record* b : levels)
    if (block_under_directive(b)) return false;
  const bool may_fault = floatinv_condition_may_fault(f.if_stmt->stmt_expression);
  bool guarded = false;
  // 1. An ELSE for the float when the IF has none.
  bool created_else = false;
  if (f.else_stmt == nullptr) {
    statement_record* made = nullptr;
    stmt_create(made, stmt_kind_else, nullptr, f.if_stmt->line, 0, nullptr, nullptr, true, f.end_if, nullptr);
    made->block = f.end_if->block;
    // The IF's false branch goes through the ELSE, the END IF's second predecessor.
    f.if_stmt->flow_succs[1] = made;
    statement_record* then_side = nullptr;
    for (int32_t i = 0; i < f.end_if->flow_pred_count; ++i)
      if (f.end_if->flow_preds[i] != f.if_stmt) then_side = f.end_if->flow_preds[i];
    set_preds(f.end_if, {then_side, made});
    set_preds(made, {f.if_stmt});
    set_succs(made, {f.end_if});
    f.else_stmt = made;
    created_else = true;
  }
  int32_t floated_levels = 0;
  for (std::size_t li = 0; li < levels.size(); ++li) {
    block_record* loop = levels[li];
    if (floatinv_hooks.resource_limits_reached != nullptr &&
        floatinv_hooks.resource_limits_reached(80, 80, 80, 80)) {
      st.stop = true;
      break;
    }
    statement_record* h = loop->block_first;
    statement_record* e = loop->block_last;
    if (f.if_stmt->block != loop) break;
    statement_record* before_last = f.if_stmt->lexical_pred;
    if (before_last != h && before_last->lexical_pred == h && before_last->type_of_statement == stmt_kind_null) {
      delete_statement(before_last);
      before_last = f.if_stmt->lexical_pred;
    }
    version_parts parts;
    if (before_last != h && floatinv_exec_count(h->lexical_succ, before_last) > 0) {
      parts.before_first = h->lexical_succ;
      parts.before_last = before_last;
    }
    statement_record* after_first = f.end_if->lexical_succ;
    // An After part of labels and CONTINUEs only is trivial.
    bool has_after = false;
    for (statement_record* s = after_first; s != nullptr && s != e && !has_after; s = s->lexical_succ)
      has_after = s->type_of_statement != stmt_kind_continue && floatinv_exec_count(s, s) > 0;
    if (has_after) {
      parts.after_first = after_first;
      parts.after_last = e->lexical_pred;
    }
    statement_record* then_end = f.else_stmt;
    parts.has_then = then_end != f.if_stmt->lexical_succ &&
                     floatinv_exec_count(f.if_stmt->lexical_succ, then_end->lexical_pred) > 0;
    parts.has_else = f.else_stmt->lexical_succ != f.end_if &&
                     floatinv_exec_count(f.else_stmt->lexical_succ, f.end_if->lexical_pred) > 0;
    // Capacity: the copy makes a block for the loop and each loop of the parts copied.
    const block_symbol_set_table& table = current_unit_globals.block_set_table;
    const int32_t headers = (parts.before_first != nullptr ? header_count(parts.before_first, parts.before_last) : 0) +
                            (parts.after_first != nullptr ? header_count(parts.after_first, parts.after_last) : 0);
    if (table.exists() && current_unit_globals.block_set_max_block > 0 &&
        2 * headers + 1 + current_unit_globals.block_count > current_unit_globals.block_set_max_block) {
      msg_report_p1(floatinv_msg_overflow, cs("INVARIANT-IFs"));
      break;
    }
    if (parts.before_first != nullptr || parts.after_first != nullptr) {
      const int32_t g = (parts.before_first != nullptr ? floatinv_exec_count(parts.before_first, parts.before_last) : 0) +
                        (parts.after_first != nullptr ? floatinv_exec_count(parts.after_first, parts.after_last) : 0);
      if (g > loop->each_invariant_if_growth || st.unit_count + g > loop->max_invariant_if_growth) break;
      st.unit_count += g;
    }
    if (may_fault && !guarded) {
      // Guarded once, before the first level floats; the guard may lower the levels.
      if (!guard_condition(f.if_stmt, levels)) break;
      guarded = true;
    }
    f = version_loop(loop, f, parts);
    ++floated_levels;
  }
  // 4. A created ELSE that still flows straight to the END IF goes again.
  bool else_removed = false;
  if (created_else && succ(f.else_stmt, 0) == f.end_if && f.else_stmt->lexical_succ == f.end_if) {
    flow_replace_succ(f.if_stmt, f.else_stmt, f.end_if);
    flow_replace_pred(f.end_if, f.else_stmt, f.if_stmt);
    // The END IF's predecessors: the IF (false branch) first, then the THEN side.
    if (f.end_if->flow_pred_count == 2 && f.end_if->flow_preds[1] == f.if_stmt)
      std::swap(f.end_if->flow_preds[0], f.end_if->flow_preds[1]);
    f.else_stmt->flow_pred_count = f.else_stmt->flow_succ_count = 0;
    delete_statement(f.else_stmt);
    f.else_stmt = nullptr;
    else_removed = true;
  }
  if (floated_levels == 0) return false;
  msg_report_stmt(floatinv_msg_if, f.if_stmt);
  if (!else_removed && f.else_stmt != nullptr) msg_report_stmt(floatinv_msg_else, f.else_stmt);
  msg_report_stmt(floatinv_msg_end_if, f.end_if);
  return true;
}

// Resolves an IF whose branches compute nothing: keep_then keeps its THEN part, else its ELSE part.
void resolve(statement_record* if_stmt, statement_record* else_stmt, statement_record* end_if, bool keep_then) {
  if (else_stmt != nullptr) {
    if (keep_then)
      quiet_range(else_stmt, end_if);
    else
      quiet_range(if_stmt, else_stmt);
  } else if (!keep_then) {
    quiet_range(if_stmt, end_if);
  }
  if_stmt->stmt_marks |= stmt_mark_inserted;
  end_if->stmt_marks |= stmt_mark_inserted;
  statement_record* next = nullptr;
  if (!dead_code_remove_if_test(if_stmt, next, keep_then)) ir_internal_error("invariant IF not resolved");
}

// Removes an invariant IF whose branches compute nothing; the walk goes on at `next`.
void remove_empty_if(const candidate& c) { resolve(c.if_stmt, c.else_stmt, c.end_if, true); }

// One search of the loop; `openers` receives the IF openers seen, `nested` whether one lies in
// an inner block.
bool search_loop(block_record* loop, bool first, int32_t& openers, bool& nested) {
  openers = 0;
  nested = false;
  if ((loop->feature_flags & feature_scalaropt_2) == 0) return false;
  statement_record* h = loop->block_first;
  statement_record* e = loop->block_last;
  for (statement_record* s = h; s != nullptr; s = s->lexical_succ) {
    if (is_if_opener(s->type_of_statement)) {
      ++openers;
      if (s->block != loop) nested = true;
    }
    if (s == e) break;
  }
  if (openers == 0) return false;
  if (first) mark_loop(loop);
  candidate open, best;
  bool is_open = false;
  int32_t depth = 0;
  for (statement_record* s = h->lexical_succ; s != nullptr && s != e;) {
    statement_record* next = s->lexical_succ;
    const int32_t k = s->type_of_statement;
    // Jumps (the C layer's switch among them) keep the loop as written: versioning resolves the
    // IF in each copy, which needs every part entered through the IF only.
    if ((k >= stmt_kind_goto && k <= stmt_kind_assigned_goto_list) || kind_is_jump(k) ||
        (k >= stmt_kind_two_way_if && k <= stmt_kind_two_way_if2) || k == stmt_kind_return || k == stmt_kind_stop ||
        k == stmt_kind_do_recurrence || k == stmt_kind_begin_expanded_reversible)
      return false;
    if ((k == stmt_kind_call || stmt_kind_is_io(k)) && s->flow_succ_count > 1) return false;
    if (k == stmt_kind_do && s->block != nullptr && (s->block->block_flags2 & block_flag2_not_optimized) != 0)
      return false;
    if (is_if_opener(k)) {
      ++depth;
      if (is_open) {
        ++open.cost;
      } else if ((s->stmt_flags & (stmt_flag_protected | stmt_flag_expanded)) == 0 &&
                 floatinv_condition_invariant(s->stmt_expression, loop, false)) {
        open = candidate{s, nullptr, nullptr, depth, 0};
        is_open = true;
      }
    } else if (k == stmt_kind_else_if) {
      if (is_open && depth == open.depth) is_open = false;
    } else if (k == stmt_kind_else) {
      if (is_open && depth == open.depth) open.else_stmt = s;
    } else if (is_if_closer(k)) {
      if (is_open && depth == open.depth) {
        is_open = false;
        open.end_if = s;
        if (depth == 1 && open.cost > best.cost) {
          best = open;
        } else if (open.cost == 0) {
          remove_empty_if(open);
        }
      }
      --depth;
    } else if (is_open) {
      if (costly_header(k))
        open.cost += 1000;
      else if (k == stmt_kind_call || k == stmt_kind_read || k == stmt_kind_write ||
               (k >= stmt_kind_open && k <= stmt_kind_rewind))
        ++open.cost;
      else if (s->stmt_expression != nullptr && k != stmt_kind_null && k != stmt_kind_data &&
               k != stmt_kind_format && k != stmt_kind_deleted)
        ++open.cost;
    }
    s = next;
  }
  if (best.if_stmt == nullptr) return false;
  if (best.if_stmt->type_of_statement == stmt_kind_logical_if) {
    stmt_if_to_block_form(best.if_stmt);
    best.end_if = nullptr;
    best.else_stmt = nullptr;
    for (statement_record* s = best.if_stmt->lexical_succ; s != nullptr; s = s->lexical_succ)
      if (s->type_of_statement == stmt_kind_end_if) {
        best.end_if = s;
        break;
      }
    if (best.end_if == nullptr) return false;
  }
  return float_candidate(best, loop);
}

void walk_blocks(block_record* first) {
  for (block_record* b = first; b != nullptr && !st.stop; b = b->block_next) {
    const int32_t k = b->block_kind;
    if (k == block_kind_none || (k >= block_kind_box && k <= block_kind_region)) {
      walk_blocks(b->block_inner);
      continue;
    }
    if (k < block_kind_wrapped_loop || k > block_kind_doall_group) continue;
    if ((b->block_flags & block_flag_entered_from_outside) != 0 || (b->block_flags2 & block_flag2_not_optimized) != 0)
      continue;
    int32_t count = 0, openers = 0;
    bool nested = false;
    const bool floated_first = search_loop(b, true, count, nested);
    openers = count;
    if (floated_first) {
      st.changed = true;
      for (int32_t i = 1; i < count && !st.stop; ++i) {
        if (!search_loop(b, false, openers, nested)) break;
      }
    }
    if (b->block_inner != nullptr && nested && !(floated_first && openers <= 1)) walk_blocks(b->block_inner);
  }
}

}  // namespace

void floatinv_phase() {
  st = floatinv_state{};
  block_record* root = current_unit_globals.root_block;
  if (root == nullptr) return;
  // The modules the versioning and the guards use, started here when nobody has.
  const bool deadcode_started = !dead_code_initialised();
  const bool pool_started = !temp_pool_initialised();
  const bool temputil_started = !temputil_initialised();
  const bool looplist_started = !looplist_initialised();
  if (deadcode_started) dead_code_module_init();
  if (pool_started) temp_pool_init();
  if (temputil_started) temputil_module_init();
  if (looplist_started) looplist_init();
  equiv_setup_offsets();
  st.unit_count = floatinv_exec_count(root->block_first, root->block_last);
  walk_blocks(root);
  if (st.changed) loop_refsets_build(nullptr);
  if (looplist_started) looplist_clear_initialised();
  if (temputil_started) temputil_clear_initialised();
  if (pool_started) temp_pool_clear_initialised();
  if (deadcode_started) dead_code_clear_initialised();
}

void floatinv_module_reset() { st = floatinv_state{}; }

}  // namespace lor
