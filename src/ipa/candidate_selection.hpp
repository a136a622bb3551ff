// Candidate selection of the expansion in line: which statements of the unit hold calls that may
// be expanded (the scan into the level buckets of expansion_state), which call of an expression is
// taken (the search, probing or marking the call with expand_mark_expand), whether a routine's
// body is at hand (the in-memory library or a spill file), the loop-level test, and the
// preparation of one candidate (finding and loading the routine, the mode and the names).
//
// Every refusal queues a class-28 message that says why: the search's on the statement it
// examines (expansion_state's current statement), the preparation's on the candidate.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

struct expression_node;
struct statement_record;

// Messages of the selection.
constexpr int32_t msg_not_saved_for_inlining = 280440;
constexpr int32_t msg_not_inlined_statement_kind = 280556;
constexpr int32_t msg_not_inlined_internal_procedure = 280665;
constexpr int32_t msg_not_inlined_looplevel = 280845;

// The message of a name-registry reason code (0, none or above 17: 280440).
int32_t expand_reason_message(int32_t reason);

// Pushes the statement at the head of the bucket of its block's level, with the candidate mark in
// scratch4 (scratch3 keeps the data-flow block number across phases)
// (1: the calls lie inside its expression; 0: it is a CALL of an expandable routine), and
// raises the deepest candidate level.
void expand_push_candidate(statement_record* stmt, int32_t inside);
// The nesting level of a statement: its block's depth (0 without a block).
int32_t expand_statement_level(const statement_record* stmt);

// Fills the buckets of the current pass from the unit's last statement back to its first.
void expand_collect_candidates();
// Whether the expression holds a call of an available routine that the loop-level test admits; in
// marking mode the found call's callee reference gets expand_mark_expand. A marking search passes
// over a call that the user's lists refuse.
bool expand_find_call_in_expr(expression_node* expression, bool marking, int32_t level);
// Whether the routine's body is in the in-memory library or in a spill file, and may stand for the
// caller's symbol (linkage); otherwise the refusal is queued on the current statement.
bool expand_routine_available(int32_t symbol);
// The loop-level test: a routine on an inline or IPA name list passes; otherwise the level the
// unit's call sites need must not exceed the looplevel limit (280845).
bool expand_can_inline_at_level(int32_t symbol, int32_t level);
// Prepares one candidate: finds and loads the routine and sets the mode (2 a function reference,
// 3 a CALL), the names and the reversible flag. False after queueing the refusal.
bool expand_prepare_call(statement_record* candidate);
// Queues the registry's reason for the name (one message per listed item) on the statement; with
// via_callee on the expansion's call statement with the expansion's routine name.
void expand_report_registry_reason(counted_string name, statement_record* stmt, bool via_callee);

}  // namespace lor
