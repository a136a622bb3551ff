// Cprintstatement: the C statement printer. Writes one statement of the IR as C text on the C
// output line (cprint_output): the C form of the kinds C programs produce (assignments, jumps,
// IF/ELSE, for and while loops, switch, case and default labels, returns, function headers and
// braces), Fortran-like words for the kinds only other front ends make, and, in the trace form of
// the unit printer, visible markers for statements the C form leaves out. It moves the
// indentation level as blocks open and close, and writes a statement's label before its text.
//
// A kind that has no form here, and a jump without a target, still write their text, and then
// stop the run with the internal error 190156, so that no broken C is compiled.
#pragma once
#include <cstdint>
#include <string>

namespace lor {

struct expression_node;
struct statement_record;

// Writes the statement. With start set, a new output line is begun with the statement's label and
// the current indentation; without it the text continues the current line. A nil statement writes
// "** invalid statement_number 0" as a line of its own on the primary output unit.
void cprint_statement(statement_record* stmt, bool start);

// The statement's label as text: a single blank when there is none (nil statement, label 0 or a
// number above the unit's symbols); the label symbol's name (without a leading "="); for an
// unnamed label "<" number ">". `length` receives the text's length.
void cprint_label_text(const statement_record* stmt, std::string& text, int32_t& length);

// Writes the labels of the statement's flow successors from successor `skip` on (counting from
// 0), separated by ", ".
void cprint_label_list(const statement_record* stmt, int32_t skip);

// Whether the statement's first flow predecessor is a switch header (stmt_kind_switch with an expression).
bool cprint_is_default_target(const statement_record* stmt);

// Writes an I/O item chain (op_list cells): items as expressions, implied-DO items (op_list_holder)
// as "(" inner list ", " control ")", the list cell's operator text between two items (none before
// a record specifier, op_io_rec of shape 3); a non-list end as an expression.
void cprint_io_list(const expression_node* list);

// Writes the operands of an I/O statement node: with shape 0 " (" control list ") " item list;
// otherwise " " control list (without a leading default-unit item, op_io_default_unit), ", " and the item
// list when there is one.
void cprint_io_operands(const expression_node* io_node);

// Writes a FORALL triplet chain (cells 165 to 168): index "=", bounds and step separated by ":";
// any other node as an expression, which ends the walk.
void cprint_forall_triplets(const expression_node* chain);

// Copies count words from source to destination.
void cprint_copy_words(std::intptr_t* destination, const std::intptr_t* source, int32_t count);

// The module initialiser: sets the flag and forgets the label buffer.
void cprint_statement_module_init();
bool cprint_statement_initialised();
// The unit printer clears the flag again after a unit when it ran the initialiser itself.
void cprint_statement_set_initialised(bool value);

// Back to the start state, before any initialiser ran (tests start each case clean).
void cprint_statement_module_reset();

}  // namespace lor
