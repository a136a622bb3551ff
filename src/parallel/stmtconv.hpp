// Stmtconv (module Statementconversion): the statement conversion for serialization. Vector forms
// go back to serial code: WHERE constructs become IF constructs, vector statements are rewritten
// through the temporary utilities, a vector-form loop (block kind 3, FORALL 43/44) becomes a DO
// loop with DO flow links, and a vector loop with reduction nodes (kind 6) a DO loop whose
// reductions are rewritten serially (module Serializer).
//
// The opposite direction (a kind-6 loop into vector form) and the collapsing of tightly nested
// vector loops into one vector-form loop are offered too; nothing in the kernel calls them.
//
// The WHERE stack grows with the nesting; an END WHERE, end of logical WHERE or OTHERWISE with no
// open WHERE is the internal error "End where with no Where", which stops the run.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

void stmtconv_init();
bool stmtconv_initialised();
void stmtconv_clear_initialised();
// Back to the start values (tests start each case clean).
void stmtconv_module_reset();

// A vector-form loop into a serial DO loop: its header gets the predecessors (entry, end) and the
// successors (body, exit), the exit's predecessor end becomes the header, the end leads to the
// header; header DO (39), end enddo (41), the block kind 1.
void stmtconv_forall_to_do(block_record* loop);
// WHERE into IF over the block's statements (nil: the unit's root block); with rewrite set, every
// statement with a vector section, or rewritten or new, goes through the temporary utilities and
// is simplified.
void stmtconv_serialize_vector_statements(int32_t rewrite, block_record* block);
// A kind-6 loop into a serial DO loop, its assignments' reductions rewritten serially; flow links
// stay. Without the serializer initialised: internal error "serialize_utilities is not allocated".
void serial_convert_vector_block(block_record* loop);
// Grow the statement's successor (predecessor) array by one, the new entry first or last.
void stmtconv_add_flow_succ(statement_record* statement, statement_record* successor, bool in_front);
void stmtconv_add_flow_pred(statement_record* statement, statement_record* predecessor, bool in_front);
// Whether the tree holds a vector-section operator (176, 177, 180 or 181).
bool stmtconv_has_vector_section(const expression_node* expression);

// A kind-6 loop into vector form (kind 3, FORALL 43/44 with FORALL flow links); its assignments'
// reductions are rewritten serially with the flag's opposite.
void stmtconv_do_to_forall(block_record* loop, int32_t flag);
// Merges the chain of tightly nested loops first..last (kinds 3, 5, 6, one inside the other) into
// the outer one, which becomes a vector-form loop; `enclosing` is the block that holds the chain.
void stmtconv_collapse_loops(block_record* first, block_record* last, block_record* enclosing, int32_t argument);
// From a loop of kind 3, 5 or 6: the innermost loop of the chain of tightly nested such loops (each
// the only child of the one before, with only labelled targets of one predecessor between the
// headers and between the ends); the loop itself when nothing is nested.
block_record* stmtconv_find_collapsible_chain(block_record* loop);
// A labelled target statement (80) with one flow predecessor.
bool stmtconv_is_plain_target(const statement_record* statement);
// Collapses every chain of the block's children (the block of kind 8).
void stmtconv_collapse_in_block(block_record* block, int32_t argument);
// Collapses the chains of every kind-8 block of the unit.
void stmtconv_collapse_unit(int32_t argument);
// Loop-carrying nodes (175-181, 191-194, 211, 217) naming `from` name `to`.
void stmtconv_retarget_expr(expression_node* expression, const block_record* from, block_record* to);
void stmtconv_retarget_statements(statement_record* first, statement_record* last, const block_record* from,
                                  block_record* to);
// The loop-end repair of the serial DO loops (block kind 1) of the unit: each loop's end statement
// gets a label when it has none. Without this module initialised: internal error
// "statement_conversion is not allocated". Nothing in the kernel calls it.
void stmtconv_parloop_pass();
// Whether the block has a kind-6 child; whether the chain from the loop holds a kind-3 block.
bool stmtconv_has_vector_child(const block_record* block);
bool stmtconv_chain_has_vector_form(const block_record* first, const block_record* last);

}  // namespace lor
