// Adjustflowlinks: edge editing over the flow arrays and the lexical walks.
#include "ir/adjust_flow_links.hpp"

#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"

namespace lor {
namespace {

// Holds only the flag that the init and set functions at the end write. None of the graph edits or
// walks reads it, so they behave the same whether it is set or not.
struct adjust_flow_links_state {
  bool initialised = false;
};
adjust_flow_links_state state;

// Bounds the walk in flow_follow_jumps, which would otherwise circle forever on GO TO statements
// that lead back to each other.
constexpr int32_t follow_limit = 30;

// Both callees run in this order, and since the function is declared noreturn, callers can use a
// walk's result without a null test.
[[noreturn]] void error_without_result(const char* text, const char* routine) {
  msg_report_p1(msg_internal_error, cs(text));
  rt_report_missing_return(routine);
}

// The answer depends on the kind alone, not on whether the statement currently names a successor
// twice. Both sides of an edge ask it about the edge's source, so they clear the same number of
// entries.
bool is_duplicate_edge_kind(int32_t kind) {
  switch (kind) {
    case stmt_kind_block_if: case stmt_kind_call: case stmt_kind_read: case stmt_kind_write: case stmt_kind_open:
    case stmt_kind_close: case stmt_kind_inquire: case stmt_kind_backspace: case stmt_kind_endfile:
    case stmt_kind_rewind:
      return true;
    default:
      return false;
  }
}

bool is_do_like(int32_t kind) {
  return kind == stmt_kind_do || kind == stmt_kind_do_reduction || kind == stmt_kind_do_recurrence ||
         kind == stmt_kind_do_while;
}

// A pure range test with stmt_kind_none included. The lexical walks therefore test for null and
// deleted statements separately instead of relying on the range to exclude them.
bool is_executable_code(int32_t kind) { return kind >= stmt_kind_none && kind < stmt_kind_first_nonexecutable; }

// Clears the entries equal to x (only the first when just_one); returns how many were cleared.
int32_t clear_entries(flow_link_array array, int32_t count, const statement_record* x, bool just_one) {
  int32_t cleared = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (array[i] == x) {
      array[i] = nullptr;
      ++cleared;
      if (just_one) break;
    }
  }
  return cleared;
}

int32_t count_entries(const flow_link_array array, int32_t count, const statement_record* x) {
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) n += array[i] == x ? 1 : 0;
  return n;
}

// Overwrites every match in place, so the position among the neighbours and the count stay as they
// were. A null new_stmt turns the matches into holes, which flow_bypass_range then squeezes out.
int32_t replace_entries(flow_link_array array, int32_t count, const statement_record* old_stmt,
                        statement_record* new_stmt) {
  int32_t replaced = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (array[i] == old_stmt) {
      array[i] = new_stmt;
      ++replaced;
    }
  }
  return replaced;
}

// Works in place because kept never passes i. Entries beyond the new count are not cleared: [a,
// null, b] becomes [a, b, b] with count 2, so nothing may be read past the count.
void compact(flow_link_array array, int32_t& count) {
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i)
    if (array[i] != nullptr) array[kept++] = array[i];
  count = kept;
}

// A new array of count + 1 entries holding the old ones; the count grows by one.
void grow(flow_link_array& array, int32_t& count, bool preds) {
  // The old array is only abandoned, so a pointer into it that was taken earlier no longer refers
  // to the statement's links.
  flow_link_array bigger = preds ? flow_new_pred_array(count + 1) : flow_new_succ_array(count + 1);
  for (int32_t i = 0; i < count; ++i) bigger[i] = array[i];
  array = bigger;
  ++count;
}

// The caller must store a neighbour through the returned pointer at once: a later growth replaces
// the array, and an unfilled hole would be handed out again by the next call.
statement_record** slot(flow_link_array& array, int32_t& count, bool preds) {
  for (int32_t i = 0; i < count; ++i)
    if (array[i] == nullptr) return &array[i];
  grow(array, count, preds);
  return &array[count - 1];
}

// Appends entries at the end; `length` is what the array is known to hold, and it grows when the
// new count would pass it.
void append(flow_link_array& array, int32_t& count, int32_t& length, statement_record* entry, bool preds) {
  // Arrays carry no capacity, so the caller passes the length it knows. With count 1 and length 3
  // the entry goes into the existing array; with count 3 and length 3 a new array of 4 is made.
  if (count + 1 > length) {
    grow(array, count, preds);
    length = count;
  } else {
    ++count;
  }
  array[count - 1] = entry;
}

}  // namespace

// --- IF matching and lexical walks. ---

statement_record* flow_matching_end_if(statement_record* s, bool quiet) {
  // Counts the IFs still open. From the outer of two nested IFs the depth goes 1, 2 at the inner
  // IF, 1 at the inner closer, and the next closer is returned. Starting at the successor lets S
  // be the opener itself or an ELSE of the same IF. Logical and block forms are counted alike, so
  // proper nesting is assumed.
  int32_t depth = 1;
  for (statement_record* x = s != nullptr ? s->lexical_succ : nullptr; x != nullptr; x = x->lexical_succ) {
    const int32_t k = x->type_of_statement;
    if (k == stmt_kind_logical_if || k == stmt_kind_block_if) {
      ++depth;
    } else if (k == stmt_kind_end_logical_if || k == stmt_kind_end_if) {
      if (depth == 1) return x;
      --depth;
    }
  }
  if (quiet) return nullptr;
  error_without_result("no matching endif", "Adjustflowlinks_lookforendif");
}

// Mirror image of flow_matching_end_if: walking backward, closers raise the depth and openers
// lower it. There is no quiet form, so a missing opener always ends in the internal error.
statement_record* flow_matching_if(statement_record* s) {
  int32_t depth = 1;
  for (statement_record* x = s != nullptr ? s->lexical_pred : nullptr; x != nullptr; x = x->lexical_pred) {
    const int32_t k = x->type_of_statement;
    if (k == stmt_kind_logical_if || k == stmt_kind_block_if) {
      if (depth == 1) return x;
      --depth;
    } else if (k == stmt_kind_end_logical_if || k == stmt_kind_end_if) {
      ++depth;
    }
  }
  error_without_result("no matching if", "Adjustflowlinks_lookforif");
}

statement_record* flow_next_lexical_executable(statement_record* s, bool stop_at_null) {
  for (statement_record* x = s; x != nullptr; x = x->lexical_succ) {
    const int32_t k = x->type_of_statement;
    // Arriving at an ELSE lexically means the preceding branch is finished, so the alternative
    // part must not be entered. The END IF itself is returned, whereas flow_skip_to_executable
    // goes on past it.
    if (k == stmt_kind_else_if || k == stmt_kind_else) return flow_matching_end_if(x, false);
    if (k == stmt_kind_null) {
      if (stop_at_null) return x;
      continue;
    }
    if (k == stmt_kind_deleted) continue;
    if (is_executable_code(k)) return x;
  }
  error_without_result("no lexical executable", "Adjustflowlinks_nextlexica9xxfn");
}

statement_record* flow_previous_lexical_executable(statement_record* s) {
  for (statement_record* x = s; x != nullptr; x = x->lexical_pred) {
    const int32_t k = x->type_of_statement;
    if (is_executable_code(k) && k != stmt_kind_null && k != stmt_kind_deleted) return x;
  }
  error_without_result("no lexical executable", "Adjustflowlinks_prevlexica9xxfn");
}

// Unlike flow_next_lexical_executable, this walk passes END IF and CONTINUE statements and reports
// the end of the unit by null instead of an error.
statement_record* flow_skip_to_executable(statement_record* s) {
  statement_record* x = s;
  while (x != nullptr) {
    const int32_t k = x->type_of_statement;
    switch (k) {
      case stmt_kind_end_if: case stmt_kind_end_logical_if: case stmt_kind_continue: case stmt_kind_null:
      case stmt_kind_target: case stmt_kind_deleted:
        x = x->lexical_succ;
        // This continues the while loop, not the switch; the break in the default case leaves the
        // switch and reaches the range test below.
        continue;
      case stmt_kind_else_if: case stmt_kind_else:
        // The dereference needs no null test because a non-quiet search for the END IF does not
        // return without a result.
        x = flow_matching_end_if(x, false)->lexical_succ;
        continue;
      default:
        break;
    }
    if (is_executable_code(k)) return x;
    x = x->lexical_succ;
  }
  return nullptr;
}

statement_record* flow_follow_jumps(statement_record* s) {
  statement_record* x = s;
  // Null has two meanings for the caller: the path ended, or the limit was used up. The ELSE step
  // counts too, since it lands on the END IF, which takes another round to pass.
  for (int32_t examined = 0; x != nullptr && examined < follow_limit; ++examined) {
    switch (x->type_of_statement) {
      case stmt_kind_goto: case stmt_kind_end_logical_if: case stmt_kind_end_if: case stmt_kind_continue:
      case stmt_kind_target:
        // These statements have one way out, so entry 0 of the successors is followed. Null and
        // deleted statements are passed by lexical order instead, without consulting their flow
        // arrays.
        x = x->flow_succ_count > 0 ? x->flow_succs[0] : nullptr;
        break;
      case stmt_kind_null: case stmt_kind_deleted:
        x = x->lexical_succ;
        break;
      case stmt_kind_else_if: case stmt_kind_else:
        x = flow_matching_end_if(x, false);
        break;
      default:
        return x;
    }
  }
  return nullptr;
}

// --- Edge operations. ---

void flow_add_edge(statement_record* a, statement_record* b) {
  *flow_succ_slot(a->flow_succs, a->flow_succ_count) = b;
  *flow_pred_slot(b->flow_preds, b->flow_pred_count) = a;
}

// Both halves decide by the kind of A whether one entry or all go. If A is a CALL that names B
// twice, one entry disappears on each side and one edge remains; for a kind outside the duplicate
// list both entries go.
void flow_remove_edge(statement_record* a, statement_record* b, bool keep_slots) {
  flow_remove_succ(a, b, keep_slots);
  flow_remove_pred(b, a, keep_slots);
}

void flow_remove_pred(statement_record* s, const statement_record* p, bool keep_slots) {
  if (s == nullptr) return;
  const bool just_one = p != nullptr && is_duplicate_edge_kind(p->type_of_statement);
  clear_entries(s->flow_preds, s->flow_pred_count, p, just_one);
  // A DO keeps its holes even when keep_slots is false, so its other predecessors do not shift.
  // flow_order_preds later looks for a hole in entry 0.
  if (!keep_slots && s->type_of_statement != stmt_kind_do) compact(s->flow_preds, s->flow_pred_count);
}

void flow_remove_succ(statement_record* s, const statement_record* t, bool keep_slots) {
  if (s == nullptr) return;
  clear_entries(s->flow_succs, s->flow_succ_count, t, is_duplicate_edge_kind(s->type_of_statement));
  if (!keep_slots) compact(s->flow_succs, s->flow_succ_count);
}

// Changes S's side only; the caller has to update the successor arrays of old_stmt and new_stmt
// itself. The same holds in reverse for flow_replace_succ.
void flow_replace_pred(statement_record* s, const statement_record* old_stmt, statement_record* new_stmt) {
  if (s != nullptr) replace_entries(s->flow_preds, s->flow_pred_count, old_stmt, new_stmt);
}

void flow_replace_succ(statement_record* s, const statement_record* old_stmt, statement_record* new_stmt) {
  if (s != nullptr) replace_entries(s->flow_succs, s->flow_succ_count, old_stmt, new_stmt);
}

// Entries are visited one by one, so a neighbour named twice is handled twice: a duplicate-edge
// kind loses one entry per visit, while for other kinds the second visit finds nothing. The counts
// are zeroed only after their loop, because the loops run on them.
void flow_isolate(statement_record* s, bool keep_slots) {
  for (int32_t i = 0; i < s->flow_pred_count; ++i)
    if (s->flow_preds[i] != nullptr) flow_remove_succ(s->flow_preds[i], s, keep_slots);
  s->flow_pred_count = 0;
  for (int32_t i = 0; i < s->flow_succ_count; ++i)
    if (s->flow_succs[i] != nullptr) flow_remove_pred(s->flow_succs[i], s, keep_slots);
  s->flow_succ_count = 0;
}

// Holes are deliberately not reused here, in contrast to flow_pred_slot, so P really ends up last.
// P's successor array is not touched.
void flow_append_pred(statement_record* s, statement_record* p) {
  flow_link_array a = flow_new_pred_array(s->flow_pred_count + 1);
  for (int32_t k = 0; k < s->flow_pred_count; ++k) a[k] = s->flow_preds[k];
  a[s->flow_pred_count] = p;
  s->flow_preds = a;
  ++s->flow_pred_count;
}

// Removes exactly one entry whatever the kind of P, and closes the gap even on a DO. Other holes
// move along with their neighbours, and the vacated last entry is set to null.
void flow_remove_pred_once(statement_record* s, const statement_record* p) {
  if (s == nullptr) return;
  for (int32_t k = 0; k < s->flow_pred_count; ++k) {
    if (s->flow_preds[k] != p) continue;
    for (int32_t j = k + 1; j < s->flow_pred_count; ++j) s->flow_preds[j - 1] = s->flow_preds[j];
    s->flow_preds[--s->flow_pred_count] = nullptr;
    return;
  }
}

void flow_set_only_succ(statement_record* s, statement_record* t) {
  s->flow_succs = flow_new_succ_array(1);
  s->flow_succs[0] = t;
  s->flow_succ_count = 1;
}

void flow_set_only_pred(statement_record* s, statement_record* p) {
  s->flow_preds = flow_new_pred_array(1);
  s->flow_preds[0] = p;
  s->flow_pred_count = 1;
}

statement_record** flow_pred_slot(flow_link_array& array, int32_t& count) { return slot(array, count, true); }
statement_record** flow_succ_slot(flow_link_array& array, int32_t& count) { return slot(array, count, false); }

void flow_compact_preds(flow_link_array& array, int32_t& count) { compact(array, count); }
int32_t flow_compact_succs(flow_link_array& array, int32_t& count) {
  compact(array, count);
  return count;
}

// Expects the edge A->B to exist. The range takes over the positions B had in A's successors and A
// had in B's predecessors, so branch order is kept. Links inside the range are left alone, but any
// earlier predecessors of first and successors of last are dropped without updating those
// neighbours.
void flow_splice_range(statement_record* a, statement_record* first, statement_record* last, statement_record* b) {
  if (a != nullptr) {
    flow_replace_succ(a, b, first);
    first->flow_preds = flow_new_pred_array(1);
    first->flow_preds[0] = a;
    first->flow_pred_count = 1;
  }
  if (b != nullptr) {
    flow_replace_pred(b, a, last);
    last->flow_succs = flow_new_succ_array(1);
    last->flow_succs[0] = b;
    last->flow_succ_count = 1;
  }
}

void flow_bypass_range(statement_record* a, statement_record* first, statement_record* last, statement_record* b) {
  int32_t n_a = 0, n_b = 0;
  if (a != nullptr) {
    n_a = replace_entries(a->flow_succs, a->flow_succ_count, first, b);
    // Without a B the entries for first have just become null, so they are squeezed out rather
    // than left as holes.
    if (b == nullptr) compact(a->flow_succs, a->flow_succ_count);
  }
  if (first != nullptr) {
    clear_entries(first->flow_preds, first->flow_pred_count, a, false);
    compact(first->flow_preds, first->flow_pred_count);
  }
  if (last != nullptr) {
    clear_entries(last->flow_succs, last->flow_succ_count, b, false);
    compact(last->flow_succs, last->flow_succ_count);
  }
  if (b != nullptr) {
    n_b = replace_entries(b->flow_preds, b->flow_pred_count, last, a);
    if (a == nullptr) compact(b->flow_preds, b->flow_pred_count);
  }
  // The counts differ when one end named the range more often than the other, for example an A
  // with two entries for first while B has one for last. A zero count means that side had nothing
  // to replace, and no balancing is tried.
  if (n_a != 0 && n_b != 0 && n_a != n_b) {
    // The side that names the edge more often is cut down to the other side's number of entries
    // (every entry goes first, also from a duplicate-edge kind), so both sides agree again.
    const int32_t in_a = count_entries(a->flow_succs, a->flow_succ_count, b);
    // Counts afresh instead of using n_a and n_b, because A and B may already have been direct
    // neighbours. With A's successors [first, first, B] and B's predecessors [last, A] the totals
    // are 3 and 2, so A is cut to 2.
    const int32_t in_b = count_entries(b->flow_preds, b->flow_pred_count, a);
    if (in_b > in_a) {
      // Taken before compaction so that append can reuse the freed tail. Predecessors [A, A, x]
      // cut to one A become [x] and then [x, A] in the same array; the surviving entries for A
      // thus move behind the others.
      int32_t length = b->flow_pred_count;
      clear_entries(b->flow_preds, b->flow_pred_count, a, false);
      if (b->type_of_statement != stmt_kind_do) compact(b->flow_preds, b->flow_pred_count);
      for (int32_t i = 0; i < in_a; ++i) append(b->flow_preds, b->flow_pred_count, length, a, true);
    } else if (in_a > in_b) {
      int32_t length = a->flow_succ_count;
      clear_entries(a->flow_succs, a->flow_succ_count, b, false);
      compact(a->flow_succs, a->flow_succ_count);
      for (int32_t i = 0; i < in_b; ++i) append(a->flow_succs, a->flow_succ_count, length, b, false);
    }
  }
}

void flow_remove_statement_relink(statement_record* s, statement_record* t) {
  if (s->flow_pred_count < 1 || s->flow_succ_count < 1 || s->flow_preds[0] == nullptr ||
      s->flow_succs[0] == nullptr)
    ir_internal_error("relink/no neighbours");
  // P and Q are fetched first, since the removals below clear and compact the arrays they come
  // from.
  statement_record* p = s->flow_preds[0];
  statement_record* q = s->flow_succs[0];
  // Keeping the slot is what gives T the old position: P's successors [x, S, y] become [x, null,
  // y], and flow_add_edge fills the first hole, giving [x, T, y]. Compacting here would put T
  // last.
  flow_remove_succ(p, s, true);
  flow_remove_pred(s, p, false);
  flow_remove_pred(q, s, false);
  flow_remove_succ(s, q, false);
  delete_statement(s);
  flow_add_edge(p, t);
}

bool flow_if_falls_to_target(statement_record* s, statement_record*& t) {
  statement_record* next = s->lexical_succ;
  statement_record* prev = s->lexical_pred;
  statement_record* first_succ = s->flow_succ_count > 0 ? s->flow_succs[0] : nullptr;
  // S is the single statement controlled by a logical IF. It is redundant when its target is also
  // the first successor of the end of that IF, compared directly without following jumps.
  if (next != nullptr && next->type_of_statement == stmt_kind_end_logical_if && prev != nullptr &&
      prev->type_of_statement == stmt_kind_logical_if) {
    statement_record* after = next->flow_succ_count > 0 ? next->flow_succs[0] : nullptr;
    const bool falls = after == first_succ;
    if (falls) t = after;
    return falls;
  }
  statement_record* r = flow_follow_jumps(first_succ);
  // Both walks pass over statements that do nothing, so the two paths are compared by the first
  // real statement each reaches. The null test keeps two failed walks from counting as a match.
  const bool falls = r != nullptr && r == flow_skip_to_executable(next);
  // T may be an earlier statement than the one compared, because this walk does not pass END IF or
  // CONTINUE by kind. It cannot run off the end, as an executable statement was just found from
  // next. T is left unchanged when the answer is false.
  if (falls) t = flow_next_lexical_executable(next, false);
  return falls;
}

void flow_null_pred_before(statement_record* s) {
  statement_record* n = nullptr;
  stmt_create(n, stmt_kind_null, nullptr, s->line, 0, nullptr, nullptr, true, s, nullptr);
  // S must already have a predecessor array with a free entry 0, and the count stays the same. The
  // link is made by hand because flow_add_edge could not promise that position.
  s->flow_preds[0] = n;
  n->flow_succs = flow_new_succ_array(1);
  n->flow_succs[0] = s;
  n->flow_succ_count = 1;
}

// The caller must have numbered the statements through scratch1 beforehand. Ordinals [7, null, 3]
// become [3, null, 7].
void flow_sort_by_ordinal(flow_link_array array, int32_t n) {
  for (int32_t i = 0; i + 1 < n; ++i) {
    if (array[i] == nullptr) continue;
    for (int32_t j = i + 1; j < n; ++j) {
      if (array[j] != nullptr && array[j]->scratch1 < array[i]->scratch1) {
        statement_record* t = array[i];
        array[i] = array[j];
        array[j] = t;
      }
    }
  }
}

void flow_order_preds() {
  std::intptr_t ordinal = 0;
  // Numbering needs a pass of its own: a loop's back edge comes from a statement further down,
  // whose ordinal must be known before the second pass sorts. Whatever scratch1 held before is
  // overwritten for the unit.
  for (statement_record* x = current_unit_globals.first_statement; x != nullptr; x = x->lexical_succ) {
    x->scratch1 = ordinal++;
    // The hole must be filled before sorting, since the sort leaves null entries where they are.
    if (is_do_like(x->type_of_statement) && x->flow_pred_count > 0 && x->flow_preds[0] == nullptr)
      flow_null_pred_before(x);
  }
  for (statement_record* x = current_unit_globals.first_statement; x != nullptr; x = x->lexical_succ)
    if (x->flow_pred_count > 1) flow_sort_by_ordinal(x->flow_preds, x->flow_pred_count);
}

void flow_sort_if_preds(statement_record* s) {
  if (s->flow_pred_count <= 1) return;
  std::intptr_t ordinal = 0;
  // Only the statements from the IF to S are renumbered, so the order is right as long as all
  // predecessors of S lie in that stretch.
  for (statement_record* x = flow_matching_if(s); x != nullptr; x = x->lexical_succ) {
    x->scratch1 = ordinal++;
    if (x == s) break;
  }
  flow_sort_by_ordinal(s->flow_preds, s->flow_pred_count);
}

statement_record* flow_insert_goto(statement_record* t, statement_record* s, int32_t line) {
  statement_record* g = nullptr;
  stmt_create(g, stmt_kind_goto, nullptr, line, 0, nullptr, nullptr, true, s, nullptr);
  // Every predecessor of S now reaches the GO TO instead, so both sides of each edge agree.
  for (int32_t i = 0; i < s->flow_pred_count; ++i) {
    statement_record* p = s->flow_preds[i];
    if (p != nullptr) replace_entries(p->flow_succs, p->flow_succ_count, s, g);
  }
  // The array is handed over, not copied, and S's pointer is cleared so that the two statements
  // never share it. This comes before the edge to T is added, so the new edge cannot end up in the
  // array that now belongs to the GO TO.
  g->flow_preds = s->flow_preds;
  g->flow_pred_count = s->flow_pred_count;
  s->flow_preds = nullptr;
  s->flow_pred_count = 0;
  flow_add_edge(g, t);
  return g;
}

// Predecessors from entry 1 up are checked by recursion, then the loop itself moves to entry 0,
// which keeps the recursion shallow on straight chains. A statement without predecessors ends its
// path with true, and so does a hole.
bool flow_all_preds_empty(statement_record* s) {
  for (statement_record* x = s; x != nullptr;) {
    const int32_t k = x->type_of_statement;
    if (k != stmt_kind_end_if && k != stmt_kind_continue && k != stmt_kind_null) return false;
    if (x->flow_pred_count < 1) return true;
    for (int32_t i = x->flow_pred_count - 1; i >= 1; --i)
      if (!flow_all_preds_empty(x->flow_preds[i])) return false;
    x = x->flow_preds[0];
  }
  return true;
}

void adjust_flow_links_module_init() { state.initialised = true; }
bool adjust_flow_links_initialised() { return state.initialised; }
void adjust_flow_links_set_initialised(bool value) { state.initialised = value; }

}  // namespace lor
