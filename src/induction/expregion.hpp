// Expregion: the copies in expanded-routine regions. An expanded routine stands in its caller
// between a begin statement (184, reversible 186) and an end statement (185, 187); the begin
// statement lists the compiler variables of the expansion (list cells chained through their right
// operands, each holding a reference). For a region inside DO loops the scan tells the assertion
// database which of those copies belong to the loops around it: each gets property 64 at every
// enclosing DO loop, and a copy that the region references before it defines it (as a DO index or
// through operator 185) gets property 1 (loop-local) there; a later such definition takes
// property 1 back. With the assertions switch off the database is left alone. Regions nest; a
// copy's record is seen from its begin statement to the matching end, inner regions included.
// The scan changes no statement, expression or symbol.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;
struct statement_record;
struct symbol_record;

// The scan over the current unit (inline/IPA mode).
void expregion_copy_scan();
// The statement walk of the scan.
void expregion_walk_statements();
// A begin statement: its region's records. An end statement: the records made since the matching
// begin are no longer seen; an end without an open region is passed over.
void expregion_open_region(statement_record* begin);
void expregion_close_region(statement_record* end);
// The DO loops (blocks of kind 1) from the statement's block outward.
int32_t expregion_count_enclosing_loops(const statement_record* stmt);
// Copies that get no record: flags 0x80, 0x200, 0x1000, 0x100000, 0x800000, 0x1000000, or a
// pointer (type 26, or the C layer's address type 5).
bool expregion_symbol_excluded(const symbol_record* symbol);
// The walk of one expression: references in a defining position (the index of a DO index cell,
// the left operand of operator 185) are definitions, every other one a reference.
void expregion_walk_expression(statement_record* stmt, expression_node* node, bool defining);
void expregion_note_definition(const expression_node* reference);
void expregion_note_reference(expression_node* reference);

// Back to the start state (tests start each case clean).
void expregion_module_reset();

}  // namespace lor
