// Adjust flow links (the run-time reports call it Adjustflowlinks):
// the one place where the flow graph of the current unit is edited edge by edge,
// and the lexical walks that find the executable statement next to a given one or the IF and
// END IF that belong together.
//
// An edge A->B exists when B stands in A's successor array and A in B's predecessor array. A flow
// array has no capacity field: the statement's count is its logical length. A null entry inside
// it is a free slot (a hole), left by removals that keep slots and by removals on a DO statement
// (kind 39), and filled again by the slot operations, so that a neighbour added after a removal
// takes the removed one's position. Growth allocates count + 1 entries from "Flow Links", copies
// the old entries and abandons the old array. Compaction squeezes the non-null entries to the
// front in order and sets the count to their number.
//
// Kinds 17, 26, 83, 84, 94..99 may name one successor twice (the duplicate-edge kinds): removing
// an edge from such a statement removes one entry of the pair; for every other kind all go.
#pragma once
#include <cstdint>

#include "ir/stmtutil.hpp"

namespace lor {

// --- IF matching and lexical walks. ---

// The IF closer (13 or 20) that matches the IF opener before S: null at the end when quiet, else
// the internal error "no matching endif".
statement_record* flow_matching_end_if(statement_record* s, bool quiet);
// The IF opener (12 or 17) that matches the closer S; the internal error "no matching if" when none.
statement_record* flow_matching_if(statement_record* s);
// The next lexical executable statement from S itself: ELSE IF and ELSE answer with their END IF,
// null statements are passed unless stop_at_null, deleted and non-executable ones are passed.
statement_record* flow_next_lexical_executable(statement_record* s, bool stop_at_null);
// Backward from S itself: the first statement of kind 0..134 that is neither null nor deleted.
statement_record* flow_previous_lexical_executable(statement_record* s);
// Forward from S itself past END IF, end logical IF, CONTINUE, null, target and deleted
// statements and whole ELSE parts; null at the end.
statement_record* flow_skip_to_executable(statement_record* s);
// Where control really arrives when it reaches S; null after 30 pass-through statements.
statement_record* flow_follow_jumps(statement_record* s);

// --- Edge operations. ---

void flow_add_edge(statement_record* a, statement_record* b);
void flow_remove_edge(statement_record* a, statement_record* b, bool keep_slots);
void flow_remove_pred(statement_record* s, const statement_record* p, bool keep_slots);
void flow_remove_succ(statement_record* s, const statement_record* t, bool keep_slots);
void flow_replace_pred(statement_record* s, const statement_record* old_stmt, statement_record* new_stmt);
void flow_replace_succ(statement_record* s, const statement_record* old_stmt, statement_record* new_stmt);
// P as S's last predecessor (the array grows by one).
void flow_append_pred(statement_record* s, statement_record* p);
// The first entry of P among S's predecessors taken out, the rest moved up.
void flow_remove_pred_once(statement_record* s, const statement_record* p);
// T as S's only successor, P as S's only predecessor (new arrays; the neighbours are not told).
void flow_set_only_succ(statement_record* s, statement_record* t);
void flow_set_only_pred(statement_record* s, statement_record* p);
// Removes S from all its neighbours' arrays; S's counts become 0, its arrays stay.
void flow_isolate(statement_record* s, bool keep_slots);
// The first empty entry below the count; when there is none the array grows by one and the new
// last entry is returned.
statement_record** flow_pred_slot(flow_link_array& array, int32_t& count);
statement_record** flow_succ_slot(flow_link_array& array, int32_t& count);
void flow_compact_preds(flow_link_array& array, int32_t& count);
int32_t flow_compact_succs(flow_link_array& array, int32_t& count);
// Puts the range first..last onto the edge A->B.
void flow_splice_range(statement_record* a, statement_record* first, statement_record* last, statement_record* b);
// Replaces the path A->first ... last->B by the edge A->B; any of the four may be null.
void flow_bypass_range(statement_record* a, statement_record* first, statement_record* last, statement_record* b);
// Deletes S (one predecessor P, one successor) and gives P an edge to T in S's old position.
void flow_remove_statement_relink(statement_record* s, statement_record* t);
// Whether the branch S only goes where control would go anyway; T receives that statement.
bool flow_if_falls_to_target(statement_record* s, statement_record*& t);
// A null statement lexically before S that becomes S's first predecessor.
void flow_null_pred_before(statement_record* s);
// Exchange sort of the first n entries by the ordinal in scratch1; null entries stay in place.
void flow_sort_by_ordinal(flow_link_array array, int32_t n);
// Puts every predecessor array of the unit in lexical order.
void flow_order_preds();
// Sorts the predecessors of an END IF in lexical order from its IF.
void flow_sort_if_preds(statement_record* s);
// A GO TO before S that takes over S's predecessors and jumps to T; returns it.
statement_record* flow_insert_goto(statement_record* t, statement_record* s, int32_t line);
// Whether S and everything that reaches it backward is an END IF, CONTINUE or null statement.
bool flow_all_preds_empty(statement_record* s);

void adjust_flow_links_module_init();
bool adjust_flow_links_initialised();
void adjust_flow_links_set_initialised(bool value);

}  // namespace lor
