#include "scalar/floatinv.hpp"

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
#include "ir/blocks.hpp"
#include "ir/equivalence.hpp"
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
#include "ir_analysis/loop_invariance.hpp"
#include "loops/temputil.hpp"
#include "parallel/loop_lists.hpp"
#include "restructure/dead_code.hpp"
#include "restructure/doloop_kit.hpp"
#include "scalar/temp_pool.hpp"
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

bool is_call(const expression_node* n) {
  const int32_t op = n->type_of_operation;
  if (op == op_call || op == op_subroutine_call) return true;
  if (op != op_function_call) return false;
  const expression_node* callee = n->left_node();
  const int32_t s = callee != nullptr && op_is_reference(callee->type_of_operation) ? callee->right_value() : 0;
  return !valid_symbol(s) || (sym_fetch(s)->flags & flag_builtin_routine) == 0;
}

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
      if (r->type == 26) mark(sym);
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
    each_node(s->stmt_expression, [](const expression_node* n) {
      if (is_call(n)) st.has_call = true;
    });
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
  return fault;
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

// The loops the IF may leave, innermost first: up to the searched loop, DO and WHILE loops only,
// never out of the loop whose iteration number the condition reads.
std::vector<block_record*> float_levels(const statement_record* if_stmt, block_record* searched) {
  std::vector<block_record*> levels;
  for (block_record* b = if_stmt->block; b != nullptr; b = b->block_outer) {
    const int32_t hk = b->block_first != nullptr ? b->block_first->type_of_statement : 0;
    if (b->block_kind != block_kind_wrapped_loop || hk != stmt_kind_do) break;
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

bool runs_once(const block_record* b) { return do_loop_runs_once_or_more(b); }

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

// Resolves the IF of one version: keep_then keeps its THEN part, else its ELSE part.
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
  if (!deadcode_remove_if_test(if_stmt, next, keep_then)) ir_internal_error("invariant IF not resolved");
}

// Versions loop L around the IF, which stands at the top of L's body.
floated version_loop(block_record* loop, const floated& f, bool has_then, bool has_else, bool simple) {
  statement_record* h = loop->block_first;
  statement_record* e = loop->block_last;
  statement_record *entry = nullptr, *exit = nullptr;
  floatinv_loop_edges(loop, entry, exit);
  expression_node* condition = expr_copy(f.if_stmt->stmt_expression);
  const int32_t line = f.if_stmt->line;
  const int32_t else_line = f.else_stmt != nullptr ? f.else_stmt->line : line;
  const int32_t end_line = f.end_if->line;
  int32_t index = 0;
  expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
  do_loop_control(h, index, initial, limit, step);
  const bool index_kept = index > 0 && block_set_contains(index, loop) && index_read_outside(index, loop);
  floated out;
  if (simple && !(has_then && has_else) && !index_kept) {
    // The IF covers the whole body: the loop moves under the branch that holds it.
    resolve(f.if_stmt, f.else_stmt, f.end_if, has_then);
    if (!has_then) condition = expr_make_not(condition);
    stmt_enclose_in_if(h, e, condition, line, out.if_stmt);
    out.end_if = e->lexical_succ;
    out.end_if->line = end_line;
    return out;
  }
  // The copy of L right after it, for the ELSE branch.
  statement_record* first_copy = nullptr;
  stmt_range_copy(h, e, e, nullptr, exit, first_copy, false, true);
  if (first_copy == nullptr) ir_internal_error("invariant IF loop not copied");
  block_record* copy = first_copy->block;
  statement_record *copy_if = nullptr, *copy_else = nullptr, *copy_end = nullptr, *copy_last = nullptr;
  std::vector<std::pair<statement_record*, statement_record*>> pairs;
  for (statement_record* s = h; s != nullptr; s = s->lexical_succ) {
    statement_record* c = reinterpret_cast<statement_record*>(s->scratch1);
    if (c != nullptr) {
      c->stmt_marks |= s->stmt_marks;
      if (s == f.if_stmt) copy_if = c;
      if (s == f.else_stmt) copy_else = c;
      if (s == f.end_if) copy_end = c;
      if (s == e) copy_last = c;
      if (counted_header(s->type_of_statement)) pairs.emplace_back(s, c);
      c->scratch1 = 0;
    }
    s->scratch1 = 0;
    if (s == e) break;
  }
  if (copy_if == nullptr || copy_end == nullptr || copy_last == nullptr) ir_internal_error("invariant IF copy incomplete");
  for (int32_t& w : copy->bound_expressions) w = 0;
  if (switch_block.assertions_on != 0) assertdb_copy_assertions(loop, copy, 0xFFFFFFFFu, false);
  resolve(f.if_stmt, f.else_stmt, f.end_if, true);
  resolve(copy_if, copy_else, copy_end, false);
  // The loops of the parts that stayed are clones of one another.
  for (const auto& [s, c] : pairs)
    if (s->type_of_statement == c->type_of_statement && counted_header(s->type_of_statement)) loopclone_add_pair(s, c);
  stmt_enclose_in_if_else(h, copy_last, condition, line, out.if_stmt, e, out.end_if);
  out.else_stmt = e->lexical_succ;
  out.else_stmt->line = else_line;
  out.end_if->line = end_line;
  return out;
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
  if (floatinv_condition_may_fault(f.if_stmt->stmt_expression)) {
    bool all_run = true;
    for (const block_record* b : levels) all_run = all_run && runs_once(b);
    if (!all_run) {
      // Guarded by the innermost loop's trip count, the IF leaves that loop only.
      levels.resize(1);
      block_record* inner = levels[0];
      if (!runs_once(inner) && !doloop_guard_trip_count(inner)) return false;
    }
  }
  int32_t floated_levels = 0;
  for (block_record* loop : levels) {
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
    const bool has_before = before_last != h && floatinv_exec_count(h->lexical_succ, before_last) > 0;
    statement_record* after_first = f.end_if->lexical_succ;
    // An After part of labels and CONTINUEs only is trivial.
    bool has_after = false;
    for (statement_record* s = after_first; s != nullptr && s != e && !has_after; s = s->lexical_succ)
      has_after = s->type_of_statement != stmt_kind_continue && floatinv_exec_count(s, s) > 0;
    statement_record* then_end = f.else_stmt != nullptr ? f.else_stmt : f.end_if;
    const bool has_then = then_end != f.if_stmt->lexical_succ && floatinv_exec_count(f.if_stmt->lexical_succ, then_end->lexical_pred) > 0;
    const bool has_else = f.else_stmt != nullptr && f.else_stmt->lexical_succ != f.end_if &&
                          floatinv_exec_count(f.else_stmt->lexical_succ, f.end_if->lexical_pred) > 0;
    // Capacity: the copy makes a block for the loop and each loop inside it.
    const block_symbol_set_table& table = current_unit_globals.block_set_table;
    if (table.exists() && current_unit_globals.block_set_max_block > 0 &&
        2 * header_count(h, e) + 1 + current_unit_globals.block_count > current_unit_globals.block_set_max_block) {
      msg_report_p1(floatinv_msg_overflow, cs("INVARIANT-IFs"));
      break;
    }
    const bool simple = !has_before && !has_after;
    if (!simple) {
      const int32_t g = (has_before ? floatinv_exec_count(h->lexical_succ, before_last) : 0) +
                        (has_after ? floatinv_exec_count(after_first, e->lexical_pred) : 0);
      if (g > loop->each_invariant_if_growth || st.unit_count + g > loop->max_invariant_if_growth) break;
      st.unit_count += g;
    }
    f = version_loop(loop, f, has_then, has_else, simple);
    ++floated_levels;
  }
  if (floated_levels == 0) return false;
  msg_report_stmt(floatinv_msg_if, f.if_stmt);
  if (f.else_stmt != nullptr) msg_report_stmt(floatinv_msg_else, f.else_stmt);
  msg_report_stmt(floatinv_msg_end_if, f.end_if);
  return true;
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
    if (k == 0 || (k >= block_kind_box && k <= block_kind_region)) {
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
  const bool deadcode_started = !deadcode_initialised();
  const bool pool_started = !temp_pool_initialised();
  const bool temputil_started = !temputil_initialised();
  const bool looplist_started = !looplist_initialised();
  if (deadcode_started) deadcode_module_init();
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
  if (deadcode_started) deadcode_clear_initialised();
}

void floatinv_module_reset() { st = floatinv_state{}; }

}  // namespace lor
