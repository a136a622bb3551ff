// Expression printer of the Fortran-syntax printer: one expression tree of the IR in a Fortran-like
// notation on the fixed-width line buffer, with the operator texts and precedences of the printer
// keyword table, Fortran constants, I/O control keywords and type names, and a bracketed notation
// for the optimizer's constructs that have no source form (counted as illegal expressions).
#pragma once
#include <cstdint>

#include "output/fortran/fprint_line.hpp"

namespace lor {

struct expression_node;
struct statement_record;

// Writes the expression; nil writes nothing.
void fprint_expression(const expression_node* node, fprint_context ctx = {});
// The operator code's keyword row: its text (blanks around it when spaced and spacing is on); an
// undefined row as "?<code>?", counted as illegal.
void fprint_keyword(int32_t code, fprint_context ctx = {});
void fprint_symbol(int32_t number, fprint_context ctx = {});
void fprint_constant(const expression_node* node, fprint_context ctx, bool no_parentheses);
void fprint_integer_constant(int32_t value, fprint_context ctx, bool no_parentheses, int32_t kind);
void fprint_string_constant(const expression_node* node, fprint_context ctx = {});
void fprint_type_name(const expression_node* node, fprint_context ctx = {});
void fprint_intrinsic_arguments(const expression_node* node, fprint_context ctx = {});
void fprint_directive_arguments(const expression_node* list, fprint_context ctx = {});

// Counts one construct the printers cannot write, and its kind.
void fprint_count_illegal_expression();
void fprint_count_illegal_declaration();

// A state of the IR the printers cannot write (the text of its internal error): the internal
// error, which stops the run (with the statement, when given); in a quiet print the text in angle
// brackets on the line instead, counted as an illegal construct.
void fprint_problem(const char* text, const statement_record* stmt = nullptr);
// Quiet prints: set by fprint_unit for the print it makes.
void fprint_set_quiet(bool quiet);
bool fprint_quiet();

// The statement-function argument table (symbol numbers, from 1), replaced by each head printed.
int32_t fprint_sf_argument_count();

// Sets the flag; the statement-function table empty.
void niceprintexpr_module_init();
bool niceprintexpr_initialised();
void niceprintexpr_clear_initialised();

// A text-unit companion: holds or releases the unit's line (standard units are left alone).
void unit_set_line_hold(int32_t unit, bool flag);

// Back to the start values (tests start each case clean).
void niceprint_expr_module_reset();

}  // namespace lor
