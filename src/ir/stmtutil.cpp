// Stmtutil: statement records, the lexical list, flow arrays and default flow splicing.
#include "ir/stmtutil.hpp"

#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/block_delete.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/program_units.hpp"

namespace lor {
namespace {

constexpr int32_t statements_per_chunk = 500;
constexpr int32_t blocks_per_chunk = 50;
constexpr int32_t origloops_per_chunk = 50;
// Unlike the three constants above, which count records, this one is a size in bytes, because flow
// arrays differ in length and come from a plain pool.
constexpr int32_t flow_links_block_bytes = 4096;

// The registries and the pool live here, while the counts, list heads and slot totals that
// describe their contents live in current_unit_globals. The two halves must be cleared together,
// as stmtutil_pools_reset does, or the heads would point at records that are gone.
struct stmtutil_state {
  bool initialised = false;
  typed_registry<statement_record> statements;
  typed_registry<block_record> blocks;
  typed_registry<original_loop_record> origloops;
  pool_id flow_links = nullptr;
};
stmtutil_state state;

current_unit_globals_type& g() { return current_unit_globals; }

// For functions that must return a value but have none to give after a failed check. ROUTINE is
// the name passed on to the missing-return report.
[[noreturn]] void error_without_result(const char* text, const char* routine) {
  msg_report_p1(msg_internal_error, cs(text));
  rt_report_missing_return(routine);
}

// Both ends count as inside. The kind tests built on this depend on the numeric order of the
// stmt_kind constants, so renumbering a kind or adding one inside a range changes their answers.
bool in(int32_t k, int32_t lo, int32_t hi) { return k >= lo && k <= hi; }

// Joins the lexical neighbours of S, keeping the list ends right; S's own links are left.
void lexical_unlink(statement_record* s) {
  statement_record* prev = s->lexical_pred;
  statement_record* next = s->lexical_succ;
  if (prev != nullptr) prev->lexical_succ = next;
  if (next != nullptr) next->lexical_pred = prev;
  // If S is the only statement, both neighbours are null and both list ends become null here.
  if (g().first_statement == s) g().first_statement = next;
  if (g().last_statement == s) g().last_statement = prev;
}

// Overwrites both links of S, so S must already be out of its old place. The list end and the
// block are left to stmt_insert.
void link_after(statement_record* s, statement_record* p) {
  s->lexical_pred = p;
  s->lexical_succ = p->lexical_succ;
  if (p->lexical_succ != nullptr) p->lexical_succ->lexical_pred = s;
  p->lexical_succ = s;
}

void link_before(statement_record* s, statement_record* b) {
  s->lexical_succ = b;
  s->lexical_pred = b->lexical_pred;
  if (b->lexical_pred != nullptr) b->lexical_pred->lexical_succ = s;
  b->lexical_pred = s;
}

// A statement at either end of the list fails this test, since it lacks a neighbour.
bool both_neighbours_expanded(const statement_record* s) {
  return s->lexical_pred != nullptr && s->lexical_succ != nullptr &&
         (s->lexical_pred->stmt_flags & stmt_flag_expanded) != 0 &&
         (s->lexical_succ->stmt_flags & stmt_flag_expanded) != 0;
}

flow_link_array new_flow_array(int32_t n, int32_t& slots, const char* error_text) {
  if (n < 1) ir_internal_error(error_text);
  // The sum is formed unsigned so that a very large total wraps round instead of being a signed
  // overflow, which is undefined. The total is only a tally and does not limit the allocation.
  slots = static_cast<int32_t>(static_cast<std::uint32_t>(slots) + static_cast<std::uint32_t>(n));
  flow_link_array a = pool_new_objects<statement_record*>(state.flow_links, n);
  // Entries start as null, so a slot the caller has not yet filled reads as no statement. No array
  // is given back singly in this unit: a replaced one stays in the pool until
  // stmtutil_pools_reset.
  for (int32_t i = 0; i < n; ++i) a[i] = nullptr;
  return a;
}

flow_link_array one_entry(statement_record* s, bool preds) {
  flow_link_array a = preds ? flow_new_pred_array(1) : flow_new_succ_array(1);
  a[0] = s;
  return a;
}

// Removes every entry equal to x, compacting; the entries past the new count are left.
void purge(flow_link_array array, int32_t& count, const statement_record* x) {
  // Order is kept. With x in [a, x, b, x] and a count of 4, the array becomes [a, b, b, x] and the
  // count 2, so readers must go by the count and not by the old length.
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i)
    if (array[i] != x) array[kept++] = array[i];
  count = kept;
}

// The entry of N's predecessors that holds P: the last one; with check, another before it is
// "pm/duplicate". Fixed >= 0 names the entry instead.
int32_t pred_entry(const statement_record* n, const statement_record* p, int32_t fixed, bool check) {
  // The edge functions may hand over a null N, because succ gives null for an entry that does not
  // exist. It is stopped here before being dereferenced.
  if (n == nullptr) ir_internal_error("pm/sequencing");
  if (fixed >= 0) {
    if (fixed >= n->flow_pred_count || n->flow_preds[fixed] != p) ir_internal_error("pm/sequencing");
    return fixed;
  }
  int32_t found = -1;
  // The scan runs from the end because the fall-through into an IF closer is its last predecessor,
  // while the IF's own branch comes first. With P in entries 1 and 3, the result is 3 without
  // check and an error with it.
  for (int32_t i = n->flow_pred_count - 1; i >= 0; --i) {
    if (n->flow_preds[i] != p) continue;
    if (found < 0) {
      found = i;
      if (!check) break;
    } else {
      ir_internal_error("pm/duplicate");
    }
  }
  if (found < 0) ir_internal_error("pm/sequencing");
  return found;
}

// The entry of P's successors that holds N: the first one; another after it is "sm/duplicate".
int32_t succ_entry(const statement_record* p, const statement_record* n, int32_t fixed) {
  if (p == nullptr) ir_internal_error("sm/sequencing");
  // A fixed entry avoids the duplicate test below. An IF with an empty body needs that, as both
  // its successors are the same closer.
  if (fixed >= 0) {
    if (fixed >= p->flow_succ_count || p->flow_succs[fixed] != n) ir_internal_error("sm/sequencing");
    return fixed;
  }
  int32_t found = -1;
  for (int32_t i = 0; i < p->flow_succ_count; ++i) {
    if (p->flow_succs[i] != n) continue;
    if (found < 0)
      found = i;
    else
      ir_internal_error("sm/duplicate");
  }
  if (found < 0) ir_internal_error("sm/sequencing");
  return found;
}

// Accepts a null statement and a missing entry, giving null for both, so calls can be nested as in
// succ(succ(a, 0), 1). The index must not be negative.
statement_record* succ(const statement_record* s, int32_t i) {
  return s != nullptr && i < s->flow_succ_count ? s->flow_succs[i] : nullptr;
}
statement_record* pred(const statement_record* s, int32_t i) {
  return s != nullptr && i < s->flow_pred_count ? s->flow_preds[i] : nullptr;
}

// A logical IF whose body received a second statement becomes a block IF with an END IF.
void grow_logical_if(statement_record* p, statement_record* n) {
  // Runs after S has been spliced in between P and N. Either N is the END of a logical IF, so S
  // was put at the end of its body, or P is the logical IF itself, so S was put at the start. In
  // other cases nothing changes.
  statement_record* if_stmt = nullptr;
  statement_record* closer = nullptr;
  if (n->type_of_statement == stmt_kind_end_logical_if) {
    if (pred(n, 0) != nullptr && pred(n, 0)->type_of_statement == stmt_kind_logical_if)
      if_stmt = pred(n, 0);
    else if (n->flow_pred_count > 1 && pred(n, 1) != nullptr && pred(n, 1)->type_of_statement == stmt_kind_logical_if)
      if_stmt = pred(n, 1);
    else
      ir_internal_error("iflow/find IF");
    closer = n;
  } else if (p->type_of_statement == stmt_kind_logical_if) {
    if_stmt = p;
    // Entry 1 still holds the false branch, since the splice replaced entry 0. An ELSE put into an
    // empty body does replace entry 1, but then N is the closer and the case above has handled it.
    closer = succ(p, 1);
    if (closer == nullptr) ir_internal_error("iflow/find IF");
  }
  if (if_stmt == nullptr) return;
  // The kinds are changed in place, so pointers to the IF and its closer stay valid. The same two
  // records simply become a block IF and an END IF.
  if_stmt->type_of_statement = stmt_kind_block_if;
  closer->type_of_statement = stmt_kind_end_if;
  if_stmt->stmt_flags |= stmt_flag_restructured;
  closer->stmt_flags |= stmt_flag_restructured;
  for (statement_record* x = if_stmt->lexical_succ; x != nullptr && x != closer; x = x->lexical_succ)
    x->stmt_flags = (x->stmt_flags & ~stmt_flags_source) | stmt_flag_restructured;
}

// The edge for a statement placed after A: P, N and the entries the table fixes.
struct flow_edge {
  // S is to be spliced into the existing edge P -> N. Both edge_after and edge_before only
  // describe that edge; flow_default_links looks up the entries and changes them.
  statement_record* p = nullptr;
  statement_record* n = nullptr;
  int32_t p_entry = -1;       // fixed entry of P's successors, -1 searched
  int32_t n_entry = -1;       // fixed entry of N's predecessors, -1 searched
  bool n_last_unchecked = false;  // N's entry is the last one equal to P, duplicates allowed
};

flow_edge edge_after(const statement_record* s, statement_record* a) {
  // S inherits the way out of A, so A must have a successor. Jumps, terminal statements and
  // non-flow kinds are refused below because control does not simply run on from them to the next
  // statement.
  if (a->flow_succ_count < 1) ir_internal_error("after/no succs");
  const int32_t k = a->type_of_statement;
  flow_edge e;
  if (k < 0 || k > stmt_kind_max) ir_internal_error("after/unknown");
  if (kind_is_nonflow(k)) ir_internal_error("non-flow after");
  if (kind_is_jump(k)) ir_internal_error("after/GOTO");
  if (kind_is_terminal(k)) ir_internal_error("after/STOP");
  if (kind_is_source_or_sink(k)) ir_internal_error("after/source/sink");
  // A loop end leads back to its header, and the header's entry 1 is the loop exit. Splitting
  // header -> exit puts S after the loop. For DO [body, X] and ENDDO [DO], the header becomes
  // [body, S] and S leads to X. Splitting ENDDO -> DO would run S in each iteration.
  if (kind_is_loop_end(k)) {
    e.p = succ(a, 0);
    e.n = succ(e.p, 1);
    return e;
  }
  e.p = a;
  e.n = succ(a, 0);
  if (kind_is_if_opener(k)) {
    // Entry 0 is the true branch. With an empty body the IF has successors [E, E] and E has
    // predecessors [IF, IF]. Placing S gives [S, E] and [IF, S]: the false branch still skips S,
    // and the last predecessor of E is the end of the body.
    e.p_entry = 0;
    e.n_last_unchecked = true;
    const bool empty_body =
        e.n != nullptr && ((k == stmt_kind_logical_if && e.n->type_of_statement == stmt_kind_end_logical_if) ||
                           (k != stmt_kind_logical_if && e.n->type_of_statement == stmt_kind_end_if));
    // An ELSE belongs on the false branch, so entry 1 is split instead: the IF then has [E, ELSE],
    // and the true branch goes straight to the closer.
    if (empty_body && s->type_of_statement == stmt_kind_else) e.p_entry = 1;
  } else if (kind_is_multiway(k)) {
    // Entry 0 is taken as the way on to the next statement. Other entries may name the same
    // target, so N can list P more than once and duplicates must be allowed.
    e.p_entry = 0;
    e.n_last_unchecked = true;
  }
  return e;
}

flow_edge edge_before(statement_record* s, statement_record* b) {
  // S takes over a way into B, so B needs at least one predecessor.
  if (b->flow_pred_count < 1) ir_internal_error("No preds");
  const int32_t k = b->type_of_statement;
  flow_edge e;
  e.n = b;
  if (k < 0 || k > stmt_kind_max) ir_internal_error("before/unknown");
  if (kind_is_nonflow(k)) ir_internal_error("non-flow before");
  if (kind_is_source_or_sink(k)) ir_internal_error("before/source/sink");
  if (kind_is_else_if_like(k)) ir_internal_error("before/elseif");
  if (kind_is_else_like(k)) ir_internal_error("before/else");
  if (kind_is_unit_header(k) && k != stmt_kind_entry_heading) ir_internal_error("before/header");
  if (kind_is_if_closer(k)) {
    // The last predecessor of a closer is the end of the part in front of it, the first being the
    // IF when there is no ELSE. stmt_enclose_in_if builds the list in this order.
    e.n_entry = b->flow_pred_count - 1;
    e.p = b->flow_preds[e.n_entry];
    // Walking back from B, the first executable statement other than S is P itself or a loop end
    // that leaves to P (a body ending in a loop).
    statement_record* x = b->lexical_pred;
    // S itself has to be skipped because stmt_create links it into the lexical list before the
    // flow is set up. Non-executable statements carry no flow and are passed over too.
    while (x != nullptr && x != e.p && (x == s || x->type_of_statement >= stmt_kind_first_nonexecutable))
      x = x->lexical_pred;
    if (x == nullptr || (x != e.p && !(kind_is_loop_end(x->type_of_statement) && succ(x, 0) == e.p)))
      ir_internal_error("before/ENDIF");
    // P being the opener means the part is empty, and both of its successors may be B, so a search
    // would stop on the duplicate. The entry is named instead: 0 for the true branch, 1 for an
    // ELSE.
    if (e.p != nullptr && kind_is_if_opener(e.p->type_of_statement))
      e.p_entry = s->type_of_statement == stmt_kind_else ? 1 : 0;
    return e;
  }
  // Entry 0 is the way into the loop from above, and entry 1 comes from the loop end. Splitting
  // entry 0 keeps S outside the loop. A single predecessor is refused because there would be no
  // separate way in.
  if (kind_is_do_header(k)) {
    if (b->flow_pred_count == 1) ir_internal_error("DO, no pred");
    e.p = b->flow_preds[0];
    e.n_entry = 0;
    return e;
  }
  // A target may be reached from many jumps, so the position of the fall-through in its
  // predecessor list says nothing. It is found lexically instead: the nearest earlier statement
  // with flow must have B as default successor. After a loop end, the edge to split starts at the
  // loop's header.
  if (kind_is_label_mark(k)) {
    statement_record* l = s->lexical_pred;
    while (l != nullptr && l->flow_succ_count == 0 &&
           l->type_of_statement >= stmt_kind_module_heading) l = l->lexical_pred;
    if (l == nullptr || !flow_is_default_succ(l, b)) ir_internal_error("before/target");
    e.p = kind_is_loop_end(l->type_of_statement) ? succ(l, 0) : l;
    return e;
  }
  // Entry 0 is split, and any other predecessors keep going straight to B. flow_default_links
  // still stops if P is listed twice in B or B twice in P.
  e.p = b->flow_preds[0];
  return e;
}

}  // namespace

// --- Kinds. ---

bool kind_is_nonflow(int32_t k) {
  return k == stmt_kind_none || in(k, stmt_kind_unused, stmt_kind_use) || in(k, stmt_kind_bit, stmt_kind_end_include) ||
         in(k, stmt_kind_expression_list, stmt_kind_max);
}
// Statements with several possible successors whose entry 0 is the normal continuation. Unlike
// jumps, they accept a statement after them, and flow_is_default_succ compares their entry 0.
bool kind_is_multiway(int32_t k) {
  return k == stmt_kind_computed_goto || k == stmt_kind_call || k == stmt_kind_call2 ||
         in(k, stmt_kind_punch, stmt_kind_define_file) || k == stmt_kind_discard || k == stmt_kind_multiway_else_if;
}
// No successor of these kinds counts as a default one: flow_is_default_succ answers false and
// edge_after refuses them.
bool kind_is_jump(int32_t k) {
  return k == stmt_kind_goto || k == stmt_kind_assigned_goto || k == stmt_kind_assigned_goto_list ||
         in(k, stmt_kind_two_way_if, stmt_kind_two_way_if2) || k == stmt_kind_parallel_sections ||
         k == stmt_kind_switch || k == stmt_kind_unknown_side_effects;
}
bool kind_is_terminal(int32_t k) { return in(k, stmt_kind_return, stmt_kind_last_terminal) || k == stmt_kind_unit_end; }
bool kind_is_if_opener(int32_t k) {
  return k == stmt_kind_logical_if || k == stmt_kind_block_if || k == stmt_kind_else_if;
}
bool kind_is_if_closer(int32_t k) {
  return k == stmt_kind_end_logical_if || k == stmt_kind_end_if || k == stmt_kind_if_closer;
}
bool kind_is_else_like(int32_t k) { return k == stmt_kind_else || k == stmt_kind_else_like; }
bool kind_is_else_if_like(int32_t k) { return k == stmt_kind_else_if || k == stmt_kind_multiway_else_if; }
// Headers with the two-way layout used by the flow code: successors are [body, exit], and
// predecessors are [way in, loop end].
bool kind_is_do_header(int32_t k) {
  return k == stmt_kind_do || k == stmt_kind_do_header2 || k == stmt_kind_do_reduction || k == stmt_kind_do_recurrence ||
         k == stmt_kind_do_header3 || k == stmt_kind_do_while;
}
// Ends whose entry 0 is the header, so that the loop is left through the header's entry 1. Adding
// a kind here requires that layout.
bool kind_is_loop_end(int32_t k) {
  return k == stmt_kind_enddo || k == stmt_kind_end_do_reduction || k == stmt_kind_end_do_recurrence ||
         k == stmt_kind_end_do;
}
// Not a superset of kind_is_do_header: stmt_kind_do_while and stmt_kind_do_header3 are missing
// here, while the FORALL, DOALL, DOACROSS and CLOOP kinds are added. The two tests cannot stand in
// for each other.
bool kind_is_any_loop_header(int32_t k) {
  return k == stmt_kind_do || k == stmt_kind_do_header2 || k == stmt_kind_forall || k == stmt_kind_forall2 ||
         k == stmt_kind_doall || k == stmt_kind_cloop || k == stmt_kind_doacross || k == stmt_kind_do_reduction ||
         k == stmt_kind_do_recurrence;
}
// This one does contain all kinds of kind_is_loop_end. For the added kinds the flow code makes no
// detour through a header and uses their entry 0 directly.
bool kind_is_any_loop_end(int32_t k) {
  return k == stmt_kind_enddo || k == stmt_kind_end_forall || k == stmt_kind_end_doall || k == stmt_kind_endcloop ||
         k == stmt_kind_end_doacross || k == stmt_kind_end_do_reduction || k == stmt_kind_end_do_recurrence ||
         k == stmt_kind_end_do;
}
bool kind_is_label_mark(int32_t k) {
  return k == stmt_kind_end_parallel_sections || k == stmt_kind_begin_section || k == stmt_kind_target;
}
bool kind_is_unit_header(int32_t k) {
  return k == stmt_kind_unit_header || in(k, stmt_kind_entry_heading, stmt_kind_module_heading);
}
bool kind_is_source_or_sink(int32_t k) { return k == stmt_kind_flow_source || k == stmt_kind_flow_sink; }
bool kind_is_executable(int32_t k) {
  return in(k, 0, stmt_kind_module_heading) || k == stmt_kind_executable_mark || k == stmt_kind_executable_mark2 ||
         k == stmt_kind_assert2;
}

// Callers use the checked pointer or count straight after their test, so control must not come
// back from here.
void ir_internal_error(const char* text) {
  msg_report_p1(msg_internal_error, cs(text));
  rt_terminate();
}

// --- Records and the lexical list. ---

statement_record* stmt_new_record() {
  statement_record* s;
  // Freed records are reused last in, first out. The count rises only for a record taken fresh
  // from the registry, so it remains the highest number in use and a reused record keeps its
  // number.
  if (g().statement_free_list != nullptr) {
    s = g().statement_free_list;
    // The next free record has to be read out before the record is cleared below, since the free
    // list is chained through lexical_succ.
    g().statement_free_list = s->lexical_succ;
  } else {
    ++g().statement_count;
    s = state.statements.take();
  }
  g().current_statement = s;
  *s = statement_record{};
  return s;
}

// BEFORE names the statement the new one precedes, AFTER the one it follows, and BEFORE wins if
// both are given. The lexical pair overrides only the place in the list; default flow is still
// taken from BEFORE and AFTER. With no place at all, the record is returned unlinked and without
// flow.
statement_record* stmt_create(statement_record*& result, int32_t kind, expression_node* expression, int32_t line,
                              int32_t label, statement_record* before, statement_record* after,
                              bool no_default_flow, statement_record* lexical_before,
                              statement_record* lexical_after) {
  statement_record* s = stmt_new_record();
  s->type_of_statement = kind;
  s->line = line;
  s->label = label;
  s->stmt_expression = expression;
  s->stmt_marks = stmt_mark_inserted;
  if (lexical_before != nullptr || lexical_after != nullptr) {
    stmt_insert(s, lexical_before, lexical_after, true);
  } else if (before != nullptr || after != nullptr) {
    stmt_insert(s, before, after, false);
  } else {
    result = s;
    return s;
  }
  // Must follow the insertion, because edge_before walks the lexical list back from S. Kinds from
  // stmt_kind_first_nonexecutable upwards get no flow links.
  if (!no_default_flow && kind < stmt_kind_first_nonexecutable) flow_default_links(s, before, after);
  result = s;
  return s;
}

// Sets the lexical place and the block only. RAW puts S exactly beside the given statement,
// without moving it past declarations. With neither neighbour given, S is merely detached.
void stmt_insert(statement_record* s, statement_record* before, statement_record* after, bool raw) {
  s->stmt_marks |= stmt_mark_inserted;
  if (before == nullptr && after == nullptr) {
    s->lexical_pred = nullptr;
    s->lexical_succ = nullptr;
  } else if (before == nullptr) {
    statement_record* p = after;
    if (s->type_of_statement < stmt_kind_first_nonexecutable && !raw && after != g().last_statement &&
        in(after->type_of_statement, stmt_kind_entry_heading, stmt_kind_module_heading)) {
      // After a unit header the statement goes after the declarations that follow it.
      for (statement_record* x = after->lexical_succ; x != nullptr; x = x->lexical_succ) {
        const int32_t k = x->type_of_statement;
        if (in(k, 0, stmt_kind_module_heading) || k == stmt_kind_begin_expanded_reversible) break;
        // These are passed over without moving the insertion point, so a run of them at the end
        // lands behind S. For header, declaration 1, DATA, declaration 2, FORMAT, assignment, S
        // goes between declaration 2 and FORMAT.
        if (k == stmt_kind_data || k == stmt_kind_format || k == stmt_kind_directive || k == stmt_kind_deleted)
          continue;
        p = x;
      }
    }
    const bool was_last = p == g().last_statement;
    link_after(s, p);
    if (!was_last) {
      // S goes outside each block that ends at P. If P is the last statement of block 3 and of its
      // parent 2 but not of 1, S joins block 1 and no block boundary moves.
      block_record* b = p->block;
      while (b != nullptr && b->block_last == p) b = b->block_outer;
      s->block = b;
    } else {
      g().last_statement = s;
      // Nothing follows P at the end of the list, so S extends P's block and becomes its last
      // statement.
      s->block = p->block;
      if (p->block != nullptr) p->block->block_last = s;
    }
  } else {
    const bool was_first = before == g().first_statement;
    link_before(s, before);
    if (!was_first) {
      // Mirror of the case above: blocks that begin at BEFORE are left out, and S joins the first
      // outer block that began earlier.
      block_record* b = before->block;
      while (b != nullptr && b->block_first == before) b = b->block_outer;
      s->block = b;
    } else {
      g().first_statement = s;
      s->block = before->block;
      if (before->block != nullptr) before->block->block_first = s;
    }
  }
  if (both_neighbours_expanded(s)) s->stmt_flags |= stmt_flag_expanded;
}

void stmt_free(statement_record* s) {
  // Has to come first, since the record's own links are then overwritten to chain it into the free
  // list. The flow arrays and the expression are not touched, and delete_statement reads the flow
  // arrays afterwards.
  lexical_unlink(s);
  s->type_of_statement = stmt_kind_none;
  s->label = 0;
  s->scratch1 = s->scratch2 = s->scratch3 = s->scratch4 = 0;
  s->item_number = 0;
  s->lexical_pred = nullptr;
  s->lexical_succ = g().statement_free_list;
  g().statement_free_list = s;
}

// FROM and TO both belong to the range. If TO does not follow FROM, the walk goes on to the end of
// the list; a null S or FROM gives false.
bool stmt_in_range(const statement_record* s, const statement_record* from, const statement_record* to) {
  for (const statement_record* x = from; x != nullptr; x = x->lexical_succ) {
    if (x == s) return true;
    if (x == to) break;
  }
  return false;
}

// --- Flow. ---

flow_link_array flow_new_succ_array(int32_t n) { return new_flow_array(n, g().flow_succ_slots, "succsr# <= 0"); }
flow_link_array flow_new_pred_array(int32_t n) { return new_flow_array(n, g().flow_pred_slots, "predsr# <= 0"); }

void flow_default_links(statement_record* s, statement_record* before, statement_record* after) {
  flow_edge e;
  if (before != nullptr)
    e = edge_before(s, before);
  else if (after != nullptr)
    e = edge_after(s, after);
  else
    ir_internal_error("no loc specified");
  // Both entries are located before either is overwritten, because the searches compare against
  // the old P and N. For P -> N the result is P -> S -> N, with new one-entry lists for S in place
  // of any it had.
  const int32_t ni = e.n_last_unchecked ? pred_entry(e.n, e.p, -1, false) : pred_entry(e.n, e.p, e.n_entry, true);
  const int32_t pi = succ_entry(e.p, e.n, e.p_entry);
  e.p->flow_succs[pi] = s;
  e.n->flow_preds[ni] = s;
  s->flow_succs = one_entry(e.n, false);
  s->flow_succ_count = 1;
  s->flow_preds = one_entry(e.p, true);
  s->flow_pred_count = 1;
  // Comes last because it inspects the predecessors of N, which must already show S.
  grow_logical_if(e.p, e.n);
}

// The edge runs from A to B, although B is passed first. The replacement's own lists are not set
// here.
void flow_replace_edge(statement_record* replacement, statement_record* b, statement_record* a) {
  flow_replace_succ(a, b, replacement);
  flow_replace_pred(b, a, replacement);
}

// Each of these two edits one side of an edge only, so a full removal takes both, as in
// stmt_remove_if_and_closer. Duplicates go together.
void flow_purge_pred(const statement_record* x, statement_record* y) { purge(y->flow_preds, y->flow_pred_count, x); }
void flow_purge_succ(const statement_record* x, statement_record* y) { purge(y->flow_succs, y->flow_succ_count, x); }

bool flow_is_default_succ(const statement_record* a, const statement_record* b) {
  if (b->flow_pred_count < 1 || a->flow_succ_count < 1 ||
      b->type_of_statement >= stmt_kind_first_nonexecutable) return false;
  const int32_t k = a->type_of_statement;
  if (k < 0 || k > stmt_kind_max) error_without_result("unknown stmt type", "Stmtutil_defaultflow");
  if (kind_is_jump(k) || kind_is_terminal(k) || kind_is_source_or_sink(k) || kind_is_nonflow(k)) return false;
  // A DO header has two default successors, its body and the loop exit.
  if (kind_is_do_header(k)) return succ(a, 0) == b || succ(a, 1) == b;
  // The default successor of a loop end is the statement after the loop, read through the header,
  // and not the header itself. With ENDDO [DO] and DO [body, X], the answer is true for X.
  if (kind_is_loop_end(k)) return succ(succ(a, 0), 1) == b;
  return succ(a, 0) == b;
}

// --- Deletion and IF editing. ---

statement_record* delete_statement(statement_record* s) {
  const int32_t k = s->type_of_statement;
  const bool always_freed = k == stmt_kind_end_logical_if || k == stmt_kind_enddo || k == stmt_kind_null ||
      k == stmt_kind_target || k == stmt_kind_start_temporaries || k == stmt_kind_stop_temporaries ||
      k == stmt_kind_flow_source || k == stmt_kind_flow_sink || k == stmt_kind_unused;
  // The record stays in the list as a deleted placeholder only if it has the keep flag, no
  // force-free flag, no inserted mark and a kind outside the set above. Statements made by
  // stmt_create carry the inserted mark and are therefore freed.
  if (always_freed || (s->stmt_flags & stmt_flag_force_free) != 0 || (s->stmt_flags & stmt_flag_keep) == 0 ||
      (s->stmt_marks & stmt_mark_inserted) != 0) {
    // The record is on the free list from here on, yet its flow arrays are still needed below. No
    // new statement may be taken until the bypass is done, or the record would be cleared and
    // reused.
    stmt_free(s);
    s->type_of_statement = stmt_kind_none;
    s->line = 0;
    upcall::notation_drop_statement(s);
  } else {
    s->type_of_statement = stmt_kind_deleted;
    s->stmt_flags = stmt_flag_keep;
  }
  s->stmt_flags &= ~stmt_flag_unconditional_def;
  // Can hold only for a placeholder, since a freed record has lost its lexical predecessor.
  if (both_neighbours_expanded(s)) s->stmt_flags |= stmt_flag_expanded;
  s->label = 0;
  s->scratch1 = s->scratch2 = s->scratch3 = s->scratch4 = 0;
  s->item_number = 0;
  // The expression is dropped, not disposed of. A caller that owns it must call expr_dispose
  // first, as stmt_remove_if_and_closer does.
  s->stmt_expression = nullptr;
  // Only a statement with at most one way in and one way out can be bypassed without choosing
  // between edges. Callers have to purge extra edges beforehand, such as the false branch of an
  // IF.
  if (s->flow_succ_count > 1 || s->flow_pred_count > 1) {
    const int32_t out = unit_output;
    const counted_string head = cs("can't remove statement ");
    const counted_string tail = cs(" since it has >1 flow predecessors or successors");
    LQQPLN(out);
    unit_write_string(out, head.addr, head.length(), head.length());
    unit_write_integer(out, stmt_ptr_to_num(s, true), 0);
    unit_write_string(out, tail.addr, tail.length(), tail.length());
    LQQPLN(out);
    ir_internal_error("delete_statement");
  }
  statement_record* p = s->flow_pred_count > 0 ? s->flow_preds[0] : nullptr;
  statement_record* n = s->flow_succ_count > 0 ? s->flow_succs[0] : nullptr;
  flow_bypass_range(p, s, s, n);
  s->flow_pred_count = 0;
  s->flow_succ_count = 0;
  s->flow_preds = nullptr;
  s->flow_succs = nullptr;
  // The result may already be on the free list, where lexical_succ leads to the next free record.
  // A caller walking the statements must fetch the successor before deleting.
  return s;
}

void stmt_reset_all_null() {
  statement_record* source = g().flow_source;
  statement_record* sink = g().flow_sink;
  // Without a flow source the statements are left alone and only the blocks are deleted.
  if (source != nullptr) {
    statement_record* last = source;
    for (statement_record* x = source; x != nullptr; x = x->lexical_succ) {
      upcall::notation_drop_statement(x);
      x->type_of_statement = stmt_kind_null;
      expr_dispose(x->stmt_expression);
      x->flow_pred_count = x->flow_succ_count = 0;
      x->flow_preds = x->flow_succs = nullptr;
      last = x;
      if (x == sink) break;
    }
    // The whole run from source to sink joins the free list in one step: its lexical_succ links
    // already chain the records, so only the last one has to be tied to the old head.
    last->lexical_succ = g().statement_free_list;
    g().statement_free_list = source;
  }
  while (g().root_block != nullptr) block_delete(g().root_block);
}

// LAST must let control run on, because the closer is placed after it by default flow: a GOTO
// there stops with "after/GOTO". For P, a, b, N with the range a to b, the IF gets successors [a,
// END IF], and the END IF gets predecessors [IF, b] and successor N.
void stmt_enclose_in_if(statement_record* first, statement_record* last, expression_node* condition, int32_t line,
                        statement_record*& result) {
  const bool single = first == last;
  int32_t kind = single ? stmt_kind_logical_if : stmt_kind_block_if;
  int32_t closer_kind = single ? stmt_kind_end_logical_if : stmt_kind_end_if;
  statement_record* if_stmt = nullptr;
  if (first->type_of_statement >= stmt_kind_first_nonexecutable) {
    kind = stmt_kind_block_if;
    closer_kind = stmt_kind_end_if;
    // A non-executable statement has no edge to split, so the IF takes its flow from the first
    // executable statement X. It is then moved lexically in front of FIRST; the raw insertion
    // leaves its flow as it is.
    statement_record* x = first;
    while (x != nullptr && x->type_of_statement >= stmt_kind_first_nonexecutable) x = x->lexical_succ;
    if (x == nullptr) ir_internal_error("no loc specified");
    stmt_create(if_stmt, kind, condition, line, 0, x, nullptr, false, nullptr, nullptr);
    lexical_unlink(if_stmt);
    stmt_insert(if_stmt, first, nullptr, true);
  } else {
    stmt_create(if_stmt, kind, condition, line, 0, first, nullptr, false, nullptr, nullptr);
  }
  // If LAST is one of these loop headers, the closer has to follow the whole loop. The header's
  // predecessor entry 1 is the loop end.
  statement_record* closer_after = last;
  const int32_t lk = last->type_of_statement;
  if (lk == stmt_kind_do || lk == stmt_kind_do_reduction || lk == stmt_kind_do_recurrence || lk == stmt_kind_do_while)
    closer_after = pred(last, 1);
  statement_record* closer = nullptr;
  stmt_create(closer, closer_kind, nullptr, line, 0, nullptr, closer_after, false, nullptr, nullptr);
  // Default flow gave the IF one successor and the closer one predecessor. The branch around the
  // body is added with the order fixed: true branch then closer, and IF then end of body. The edge
  // functions and stmt_remove_if_and_closer rely on these positions.
  flow_link_array succs = flow_new_succ_array(2);
  succs[0] = if_stmt->flow_succs[0];
  succs[1] = closer;
  if_stmt->flow_succs = succs;
  if_stmt->flow_succ_count = 2;
  flow_link_array preds = flow_new_pred_array(2);
  preds[0] = if_stmt;
  preds[1] = closer->flow_preds[0];
  closer->flow_preds = preds;
  closer->flow_pred_count = 2;
  result = if_stmt;
}

void stmt_enclose_in_if_else(statement_record* first, statement_record* last, expression_node* condition,
                             int32_t line, statement_record*& result, statement_record* else_after,
                             statement_record*& end_if) {
  stmt_enclose_in_if(first, last, condition, line, result);
  statement_record* if_stmt = result;
  statement_record* closer = if_stmt->flow_succs[1];
  statement_record* else_stmt = nullptr;
  // ELSE_AFTER is the last statement of the THEN part. If the range was a single statement, this
  // insertion makes grow_logical_if turn the logical IF into a block IF; CLOSER stays valid
  // because only its kind changes.
  stmt_create(else_stmt, stmt_kind_else, nullptr, line, 0, nullptr, else_after, false, nullptr, nullptr);
  // The statement that led into the ELSE (the end of the THEN part, or the DO header of a loop
  // that ends it) now leads to the END IF; the IF's false branch goes to the ELSE.
  statement_record* then_end = else_stmt->flow_preds[0];
  // With THEN part a and ELSE part b, the insertion gave a -> ELSE -> b -> END IF. The four
  // updates turn this into a -> END IF and IF [a, ELSE], with END IF predecessors [a, b]. The END
  // IF's last entry, the end of the ELSE part, stays unchanged.
  flow_replace_succ(then_end, else_stmt, closer);
  else_stmt->flow_preds[0] = if_stmt;
  if_stmt->flow_succs[1] = else_stmt;
  closer->flow_preds[0] = then_end;
  end_if = closer;
}

void stmt_remove_if_and_closer(statement_record* if_stmt) {
  statement_record* closer = nullptr;
  const int32_t k = if_stmt->type_of_statement;
  if (k == stmt_kind_logical_if || k == stmt_kind_block_if) {
    // The closer must be the direct false branch. An IF that still has an ELSE part has the ELSE
    // in entry 1 and is refused.
    closer = succ(if_stmt, 1);
    if (closer == nullptr ||
        (closer->type_of_statement != stmt_kind_end_if && closer->type_of_statement != stmt_kind_end_logical_if))
      ir_internal_error("Error in Remove_IF");
    // Removing the branch from both sides leaves the IF with its body as only successor and the
    // closer with the body's end as only predecessor, which delete_statement requires.
    flow_purge_pred(if_stmt, closer);
    flow_purge_succ(closer, if_stmt);
  } else {
    // A WHERE has no branch to follow, so its end is matched by nesting. For WHERE, WHERE, END
    // WHERE, END WHERE starting at the first, the level goes to 1, back to 0, and the second END
    // WHERE is taken.
    int32_t level = 0;
    for (statement_record* x = if_stmt->lexical_succ; x != nullptr; x = x->lexical_succ) {
      const int32_t xk = x->type_of_statement;
      if (xk == stmt_kind_where || xk == stmt_kind_where_block) {
        ++level;
      } else if (xk == stmt_kind_end_logical_where || xk == stmt_kind_end_where) {
        if (level == 0) {
          closer = x;
          break;
        }
        --level;
      }
    }
    if (closer == nullptr) ir_internal_error("Error in Remove_IF");
  }
  expr_dispose(if_stmt->stmt_expression);
  delete_statement(if_stmt);
  delete_statement(closer);
}

// Keeps directives directly in front of S by placing the new statement ahead of them. With no
// directives there, the statement simply goes before S.
statement_record* stmt_create_before_directives(statement_record*& result, int32_t kind,
                                                expression_node* expression, int32_t line, int32_t label,
                                                statement_record* s) {
  statement_record* anchor = s;
  bool after_anchor = false;
  if (s->lexical_pred != nullptr && s->flow_pred_count > 0) {
    statement_record* t = s->flow_preds[0];
    if (t != nullptr && t->type_of_statement == stmt_kind_target && t->lexical_pred != nullptr &&
        t->lexical_pred->type_of_statement == stmt_kind_directive) {
      // For directives D1 D2, target T and S, the lexical order becomes T, CONTINUE, new
      // statement, D1, D2, S. Control runs from T through the CONTINUE and the new statement to S.
      statement_record* cont = nullptr;
      stmt_create(cont, stmt_kind_continue, nullptr, t->line, t->label, nullptr, t, false, nullptr, nullptr);
      statement_record* run = t->lexical_pred;
      while (run->lexical_pred != nullptr && run->lexical_pred->type_of_statement == stmt_kind_directive)
        run = run->lexical_pred;
      // The target and its CONTINUE move in front of the directives.
      lexical_unlink(t);
      lexical_unlink(cont);
      // Both go in before the same directive, so the target must be inserted first to stay ahead
      // of its CONTINUE.
      stmt_insert(t, run, nullptr, true);
      stmt_insert(cont, run, nullptr, true);
      anchor = cont;
      after_anchor = true;
    } else if (s->lexical_pred->type_of_statement == stmt_kind_directive) {
      statement_record* run = s->lexical_pred;
      while (run->lexical_pred != nullptr && run->lexical_pred->type_of_statement == stmt_kind_directive)
        run = run->lexical_pred;
      anchor = s->flow_preds[0];
      // When the statement that leads to S is not the one just before the directives, place and
      // flow have to be set separately: lexically before the first directive, in flow after the
      // anchor. This path keeps the caller's line and label.
      if (run->lexical_pred != anchor) {
        stmt_create(result, kind, expression, line, label, nullptr, nullptr, true, run, nullptr);
        if (kind < stmt_kind_first_nonexecutable) flow_default_links(result, nullptr, anchor);
        return result;
      }
      after_anchor = true;
    }
  }
  // A line or label equal to that of S is taken to be inherited, and follows the statement the new
  // one is now attached to.
  if (line == s->line) line = anchor->line;
  if (label == s->label) label = anchor->label;
  if (after_anchor)
    stmt_create(result, kind, expression, line, label, nullptr, anchor, false, nullptr, nullptr);
  else
    stmt_create(result, kind, expression, line, label, anchor, nullptr, false, nullptr, nullptr);
  return result;
}

// --- Numbers. ---

int32_t stmt_ptr_to_num(const statement_record* s, bool quiet) {
  // Null and 0 stand for each other here and in stmt_num_to_ptr. A pointer the registry does not
  // know gives -1 when quiet and an internal error otherwise.
  if (s == nullptr) return 0;
  const int32_t n = state.statements.id() != nullptr ? state.statements.number_of_pointer(s) : 0;
  if (n >= 1) return n;
  if (quiet) return -1;
  error_without_result("stmt_ptr_to_num", "Stmtutil_stmtptrtonum");
}

statement_record* stmt_num_to_ptr(int32_t number, bool quiet) {
  if (number == 0) return nullptr;
  statement_record* s = nullptr;
  // statement_count is the highest number handed out, because reused records do not raise it.
  // Numbers outside 1 to that count do not reach the registry.
  if (number >= 1 && number <= g().statement_count && state.statements.id() != nullptr)
    s = state.statements.pointer_of_number(number, true);
  if (s != nullptr || quiet) return s;
  error_without_result("stmt_num_to_ptr", "Stmtutil_stmtnumtoptr");
}

// --- Set-up. ---

int32_t stmtutil_pools_reset() {
  current_unit_globals_type& u = g();
  u.current_statement = nullptr;
  u.first_statement = nullptr;
  u.last_statement = nullptr;
  u.statement_free_list = nullptr;
  u.statement_count = 0;
  if (state.statements.id() != nullptr) state.statements.deregister();
  state.statements.register_type(cs("Statements"), statements_per_chunk);
  u.flow_source = nullptr;
  u.flow_sink = nullptr;
  u.block_count = 0;
  u.current_block = nullptr;
  u.root_block = nullptr;
  u.block_free_list = nullptr;
  if (state.blocks.id() != nullptr) state.blocks.deregister();
  state.blocks.register_type(cs("Blocks"), blocks_per_chunk);
  if (state.origloops.id() != nullptr) state.origloops.deregister();
  state.origloops.register_type(cs("Original Loops"), origloops_per_chunk);
  u.origloop_spare_record = nullptr;
  u.origloop_root = nullptr;
  u.current_origloop = nullptr;
  u.origloop_count = 0;
  // The flow pool is emptied but stays registered, so its handle remains the same, unlike the
  // three registries, which are registered anew. Both slot totals restart because no array is
  // left.
  const int32_t blocks = state.flow_links != nullptr ? pool_reset(state.flow_links) : 0;
  u.flow_pred_slots = 0;
  u.flow_succ_slots = 0;
  return blocks;
}

// Registers without deregistering anything first, so it expects the start state. Clearing between
// units is the task of stmtutil_pools_reset.
void stmtutil_module_init() {
  state = stmtutil_state{};
  state.initialised = true;
  state.statements.register_type(cs("Statements"), statements_per_chunk);
  state.blocks.register_type(cs("Blocks"), blocks_per_chunk);
  state.origloops.register_type(cs("Original Loops"), origloops_per_chunk);
  state.flow_links = pool_register(cs("Flow Links"), flow_links_block_bytes);
  current_unit_globals_type& u = g();
  u.statement_count = 0;
  u.statement_free_list = nullptr;
  u.flow_pred_slots = 0;
  u.flow_succ_slots = 0;
  u.block_count = 0;
  u.block_free_list = nullptr;
  u.origloop_count = 0;
  u.origloop_spare_record = nullptr;
}

bool stmtutil_initialised() { return state.initialised; }

// The references stay valid across stmtutil_pools_reset, since the registry objects are reused.
// Only the records behind them change.
typed_registry<statement_record>& statement_registry() { return state.statements; }
typed_registry<block_record>& block_registry() { return state.blocks; }
typed_registry<original_loop_record>& origloop_registry() { return state.origloops; }
pool_id flow_links_pool() { return state.flow_links; }

// Resets this unit's own state only. The counts and list heads in current_unit_globals keep their
// values.
void stmtutil_module_reset() { state = stmtutil_state{}; }

}  // namespace lor
