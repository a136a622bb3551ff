// Statement printer of the Fortran-syntax printer: one IR statement in a Fortran-like notation on
// the fixed-width line buffer, with the nesting depth that indents statement text, the count of
// statements that are no Fortran, and the comment prefix of each directive line. Also here: the
// list, format and data forms of I/O, DATA, NAMELIST, FORMAT and FORALL statements.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;
struct statement_record;

// Writes the statement's text into the line buffer (the caller ends the line); nil writes
// "** invalid statement_number 0" as a line of its own on the first output unit.
void fprint_statement(const statement_record* stmt, bool new_line);
// Labels of the flow successors k+1..n, separated by ", ".
void fprint_successor_labels(const statement_record* stmt, int32_t skip);
// One statement line per symbol of the scope's value chain, with its value expression.
void fprint_value_expressions();

// List, format and data forms.
void fprint_item_list(const expression_node* chain);
void fprint_io_control(const expression_node* node);
// Outside print mode 5 a base that is no type keyword is the internal error "invalid type tree".
void fprint_type_spec(const expression_node* node);
void fprint_data_body(const expression_node* node);
void fprint_data_sets(const expression_node* chain);
void fprint_data_value(const expression_node* node);
void fprint_namelist_groups(const expression_node* chain);
void fprint_format_items(const expression_node* chain);
void fprint_format_number(const expression_node* expression, bool variable);
void fprint_forall_triplets(const expression_node* chain);
// Stores the value into count consecutive words; returns the address after the last.
int32_t* array_fill_words(int32_t* words, const int32_t& count, const int32_t& value);

void niceprintstmt_module_init();
bool niceprintstmt_initialised();
void niceprintstmt_clear_initialised();

// Back to the start values (tests start each case clean).
void niceprint_stmt_module_reset();

}  // namespace lor
