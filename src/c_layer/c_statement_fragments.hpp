// C statement fragments: statement fragments and the small builders every C statement action uses.
//
// The statement actions build the IR bottom-up: each reduced C statement becomes a short run of IR
// statements, a statement_fragment, that is later joined to its neighbours lexically and by flow.
// Unlike stmt_create, the builders here make statements without default flow links: the callers
// set every link themselves.
//
// Flow-link conventions:
//   - a statement with one predecessor or successor has an array of one slot; an empty slot is
//     null, waiting to be filled;
//   - a loop head (DO 39, WHILE 60) has two successor slots: the body, then the loop exit;
//   - a jump target (80) whose predecessor array is not built yet records a fall-through
//     predecessor in scratch3; its owner builds the array later.
#pragma once
#include <cstdint>

#include "ir/stmtutil.hpp"

namespace lor {

struct block_record;

// A run of statements: first..last linked lexically; flow_first is where control enters (none when
// the fragment holds no executable statement), flow_last the open end whose successor is still to
// be set (none when the fragment ends in a jump).
struct statement_fragment {
  statement_record* first = nullptr;
  statement_record* last = nullptr;
  statement_record* flow_first = nullptr;
  statement_record* flow_last = nullptr;
};

// A new statement of the kind with the expression, linked lexically in front of `before` when
// given, else behind `after` when given, else to nothing. Its line is `line` when at least 1, else
// the current statement line; its block the current statement block. No flow links, no flags. Stored
// in result, returned, and remembered as the last statement made.
statement_record* stmt_new_linked(statement_record*& result, int32_t kind, expression_node* expression,
                                  statement_record* before, statement_record* after, int32_t line);
// Count 1 and a new one-slot array holding the neighbour (which may be null).
void stmt_set_single_predecessor(statement_record* stmt, statement_record* predecessor);
void stmt_set_single_successor(statement_record* stmt, statement_record* successor);
// Fills the statement's predecessor slot 0 by kind (1, 8, 17, 26, 30, 39, 60, 78, 79, 108: a
// missing predecessor is replaced by a new null statement in front; 80: slot 0 when the count is 2,
// else the pending fall-through word scratch3; other kinds: nothing). Returns what went into slot 0
// (null when nothing did).
statement_record* stmt_link_predecessor(statement_record* stmt, statement_record* predecessor);
// A loop head's first empty successor slot, or the single empty slot of another statement, takes
// the successor; otherwise nothing. Nothing for a null statement.
void stmt_link_successor(statement_record* stmt, statement_record* successor);

// The back fragment follows the fragment lexically and by flow (see the definitions).
void fragment_append(statement_fragment& fragment, const statement_fragment& back);
// The front fragment precedes the fragment lexically and by flow.
void fragment_prepend(statement_fragment& fragment, const statement_fragment& front);
// A deep copy of a fragment whose last statement ends its lexical list (scratch1 of the source
// statements notes their copies).
void fragment_copy(const statement_fragment& source, statement_fragment& destination);
// Links the front fragment's statements lexically in front of `stmt` (inside `fragment`), without
// flow links; front becomes a copy of fragment.
void fragment_splice_before(statement_fragment& front, const statement_fragment& fragment, statement_record* stmt);

// The source line and block that new statements receive; the last statement made.
void cstmt_set_current_line(int32_t line);
int32_t cstmt_current_line();
void cstmt_set_current_block(block_record* block);
block_record* cstmt_current_block();
statement_record* cstmt_last_made();

void c_statement_fragments_module_init();
bool c_statement_fragments_initialised();
// Back to the start state (tests start each case clean).
void c_statement_fragments_module_reset();

}  // namespace lor
