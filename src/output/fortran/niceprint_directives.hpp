// Directive printers of the Fortran-syntax printer: the clause chains of assertion directives
// (codes 310-414, after "*$* ") and of parallel directives (codes 718-795, after "$PAR " or
// "!!!! "). The statement printer writes the sentinel and ends the line; these write the chain.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

// The argument cells (72, 73, 158) after a code; returns the first cell that is no argument.
const expression_node* fprint_clause_arguments(const expression_node* first, int32_t unit, int32_t width,
                                               bool parentheses, bool commas);
void fprint_assertion_clauses(const expression_node* chain, int32_t unit, int32_t width);
// A code the table has no text for is the internal error "invalid C$PAR  directives".
void fprint_par_directive_clauses(const expression_node* chain, int32_t unit, int32_t width);

void niceprintdirectives_module_init();
bool niceprintdirectives_initialised();
void niceprintdirectives_clear_initialised();

// Back to the start values (tests start each case clean).
void niceprint_directives_module_reset();

}  // namespace lor
