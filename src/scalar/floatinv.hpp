// Floatinv: floating of loop-invariant IFs out of loops (loop unswitching).
//
// An IF whose condition no statement of a loop can change leaves the loop, and the loop is
// versioned under it: the THEN branch holds the loop with the IF's THEN part, the ELSE branch a
// copy of the loop with its ELSE part; the statements before and after the IF run in both. The
// IF may leave several nested loops in one float, up to the loop whose search found it. An
// invariant IF whose branches hold nothing that computes is removed instead.
//
// Versioning takes the IF, its ELSE and its END IF out of the loop and puts them around it; the
// loop keeps its THEN part, and the ELSE part moves into a new loop with the same control made by
// the DO-loop kit (doloop_wrap_range, 180101) after the ELSE, which takes the loop's block data,
// sets and assertions, becomes its clone and gets copies of the statements before and after the
// IF. DO, DO WHILE and DOALL loops are versioned. A condition that may fault floats only where it
// is evaluated after the tests that all its loops run (their trip counts, a WHILE's condition).
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// The phase over the current unit.
void floatinv_phase();

// The calls of the phase into kernel control, which sits above the phases. Empty: false.
struct floatinv_hooks_type {
  bool (*resource_limits_reached)(int32_t, int32_t, int32_t, int32_t) = nullptr;
};
extern floatinv_hooks_type floatinv_hooks;

// The listing notes of a floated IF, its ELSE and its END IF.
constexpr int32_t floatinv_msg_if = 160885;
constexpr int32_t floatinv_msg_else = 160886;
constexpr int32_t floatinv_msg_end_if = 160887;
constexpr int32_t floatinv_msg_overflow = 230402;

// Whether no statement of the loop (its header included) can change the condition's value.
// Starts the marks of the loop (a new symbol generation) when `fresh`.
bool floatinv_condition_invariant(const expression_node* condition, block_record* loop, bool fresh);
// Whether evaluating the condition may fault: a pointer-typed variable, a division, a remainder,
// a dereference or a pointer subscript.
bool floatinv_condition_may_fault(const expression_node* condition);
// The executable statement count of first..last (lexical order) by the phase's counting rules.
int32_t floatinv_exec_count(const statement_record* first, const statement_record* last);
// The last executable statement of first..last; a range without one reports the routine's name
// and stops the run.
statement_record* floatinv_last_executable(statement_record* first, statement_record* last);
// The entry and exit edges of a loop by its header kind: the header's first predecessor, and its
// second successor (DO kinds) or the end's successor (FORALL, DOALL, DOACROSS, box). Another kind
// is the internal error "missing case".
void floatinv_loop_edges(const block_record* loop, statement_record*& entry, statement_record*& exit);

// Back to the start state (tests start each case clean).
void floatinv_module_reset();

}  // namespace lor
