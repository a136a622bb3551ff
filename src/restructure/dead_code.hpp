// Dead code: dead-code removal over the current unit.
//
// Repeated passes resolve settled branches (constant IFs, three-way IFs and computed GO TOs),
// remove GO TOs to where control falls anyway, empty and short DO loops, needless CONTINUE,
// target and ASSIGN statements and empty expanded routines, then delete every statement that
// the flow source cannot reach ("Unreachable statement."). The primitives keep the flow graph,
// the IF / END IF pairs, the loop blocks and the ASSIGNed labels consistent.
//
// Statement words used: scratch1 holds the marks below while a pass runs; label is the label
// symbol; stmt_flag_restructured (bit 1) is the changed flag, stmt_flag_keep (bit 14) makes a
// removed statement a deleted statement (193), dead_code_flag_keep (bit 20) protects an IF whose
// part is entered from outside; stmt_mark_inserted is the creation flag (no message on removal).
#pragma once
#include <cstdint>

namespace lor {

struct statement_record;
struct expression_node;

// Messages.
constexpr int32_t dead_code_msg_unreachable = 160119;  // "Unreachable statement."
constexpr int32_t dead_code_msg_resolved = 160320;     // "Execution flow from this statement has been
                                                      // unconditionally resolved."
constexpr int32_t dead_code_msg_scalar = 160324;       // "Statement deleted because of scalar optimization."
constexpr int32_t dead_code_msg_empty_loop = 160325;   // "Loop is empty or is zero-trip."

// scratch1 marks.
constexpr std::intptr_t dead_code_mark_reached = 0x1;      // reached from the flow source
constexpr std::intptr_t dead_code_mark_unreachable = 0x2;  // possibly unreachable (range removal)
constexpr std::intptr_t dead_code_mark_region = 0x4;       // inside the region being examined
// The keep flag of an IF whose part is entered from outside (statement flag bit 20).
constexpr std::uint32_t dead_code_flag_keep = 0x100000;
// The FORMAT-label mark of a label symbol (a pass mark of the symbol's flags, bit 29).
constexpr std::uint32_t dead_code_sym_format_label = 0x20000000;

// --- The phase. ---

// Sets the initialised flag, empties the ASSIGN list head (without freeing) and clears the
// changed flag.
void dead_code_module_init();
// The passes over the current unit, while one changed something; only in a unit whose root block
// has optimization bit 0 or 10. More passes than the unit has statements is an internal error.
void dead_code_phase();
// One pass: the per-kind checks, then the unreachable statements. A pass ends at the first
// executable statement of a block that a jump from outside enters.
void dead_code_pass();
// Whether a pass of the phase gets to statement s: the phase runs on the unit and no statement up
// to s ends the pass. Loops that only this phase flattens (one-trip loops) stay loops otherwise.
bool dead_code_pass_reaches(const statement_record* s);
// Builds the ASSIGN list and marks the FORMAT labels; returns whether the unit has an assigned GO TO.
bool dead_code_collect_assigns();
void dead_code_free_assign_list();
// Whether the label symbol is ASSIGNed (it is on the ASSIGN list).
bool dead_code_label_is_assigned(int32_t label_symbol);
// Whether the last dead_code_phase changed the flow.
bool dead_code_changed();
bool dead_code_initialised();
// Clears the initialised mark, so that the next user initialises the module again.
void dead_code_clear_initialised();

// --- Primitives. ---

// Removes one statement; partner is the END IF or end logical IF of an IF that goes with it, or
// null; fallback is used when no next executable statement exists.
void dead_code_remove_statement(statement_record* s, statement_record* partner, statement_record* fallback);
// Removes the statements of first..last that cannot be reached from outside the range; first_kept
// receives the first statement kept. scalar_message: 160324 in place of 160119.
void dead_code_remove_range(statement_record* first, statement_record* last, statement_record*& first_kept,
                           statement_record* fallback, bool scalar_message);
// Resolves an IF (12 or 17) whose outcome is settled: keep_then false drops the THEN part, true
// keeps it and drops the ELSE part or the fall-through. next is the caller's next statement and is
// updated to where its walk goes on. False when the part to drop is entered from outside.
bool dead_code_remove_if_test(statement_record* s, statement_record*& next, bool keep_then);
// An IF whose THEN part is empty and whose other path meets it: removed, keeping the side effects
// of its condition.
bool dead_code_if_branches_meet(statement_record* s, statement_record*& next);
// Removes or flattens a DO loop that is broken, empty or runs at most once.
bool dead_code_check_do_loop(statement_record* d, statement_record*& next);
// The next lexical executable statement after S (fallback when the walk meets an ELSE without END IF).
statement_record* dead_code_next_lexical_executable(statement_record* s, statement_record* fallback);
// The previous lexical executable statement before S.
statement_record* dead_code_previous_lexical_executable(statement_record* s);
// Keeps the side effects of a condition about to be dropped: temporary = condition before S.
bool dead_code_keep_condition_side_effects(statement_record* s, expression_node* condition);
// Whether the expression may have side effects.
bool dead_code_may_have_side_effects(const expression_node* e);
// The per-kind checks of the pass.
bool dead_code_check_arithmetic_if(statement_record* s);
bool dead_code_check_computed_goto(statement_record* s);
bool dead_code_check_goto(statement_record* s, statement_record*& next);
bool dead_code_delete_label_assign(statement_record* s);
// Copies at most 63 characters of the counted text into the module's scratch buffer and returns
// the NUL-terminated copy (valid until the next call).
const char* str_copy_to_scratch(const char* text, int32_t length);

// Back to the start values (tests start each case clean).
void dead_code_module_reset();

}  // namespace lor
