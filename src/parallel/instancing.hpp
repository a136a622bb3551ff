// Instancing: the check and completion of the parallel directives the source wrote, run right
// after parsing.
//
//   - The instancing declarations NEW, COPY NEW and INSTANCE must stand before the first
//     executable statement (10459), a parallel region directive inside the executable part
//     (11037).
//   - The variable clauses of the directives inside a region (local, shared, reduction, byvalue,
//     initialize local) move onto the region's own directive; every variable the region uses
//     without listing it is placed on the region's local or shared list by fixed rules: a pfor
//     index that the region assigns goes local (679), any other assigned scalar shared (978).
//   - A last-local pfor index is replaced in its loop by a private copy, and the shared variable
//     receives its final value in a one-processor section before the loop.
//   - pfor and end pfor must sit on a DO loop and its END DO (10928); transfers into or out of a
//     region are errors (10924, 10925); an empty region loses its directives (971).
//
// An error sets the caller's flag and the pass goes on to the end of the unit, so that every
// error is reported; the phase sequence then ends the unit with status 3. Statements of a region
// carry its number in their scratch1 word.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;
struct statement_record;

// The lazy initialiser: the flag and the module state cleared.
void inst_init();
// The pass; clears the error flag on entry and sets it on a directive error.
void inst_process_unit(std::uint8_t& syntax_errors);
// Gathers one directive's clauses into the current region header.
void inst_collect_clauses(statement_record* directive, std::uint8_t& error);
// Fills the referenced and defined sets from one expression of the region.
void inst_collect_references(const expression_node* e);
// Places the region's unlisted variables on its local or shared list.
void inst_classify_defaults(std::uint8_t& error);
// Transfers of control into or out of the region from its first executable statement to its end.
void inst_check_transfers(statement_record* header, statement_record* end, std::uint8_t& error);
// Applies the last-local requests of the region.
void inst_apply_last_locals();
// The DO statement the directive stands on, or nil (10928 "next" "DO" when reporting).
statement_record* inst_find_next_do(statement_record* directive, std::uint8_t& error, bool report);
// The end pfor directive must follow an END DO (10928 "prev" "END DO").
void inst_check_prev_end_do(statement_record* end_pfor, std::uint8_t& error);
// Adds the variable at the head of the list of the region header's clause of the code (the
// clause made at the end of the header's chain when it has none); the cell is remembered in
// `clause`.
void inst_add_to_clause(int32_t symbol, expression_node*& clause, int32_t code);
// Removes the variable from the first clause of the chain with one of the codes; a clause left
// without items loses its cell. False when the variable or the clause is not found (unless
// quiet, the internal error "Can't find sym").
bool inst_remove_from_clause(int32_t symbol, expression_node*& chain, int32_t code_a, int32_t code_b,
                             int32_t code_c, bool quiet);
// A last-local request: the index symbol of the directive's pfor loop.
void inst_request_last_local(int32_t symbol, statement_record* directive);
// Whether the list (a chain of list cells, from the first item cell) names the symbol.
bool inst_list_has_symbol(const expression_node* list, int32_t symbol);
// Whether the expression refers to the symbol (operators 1 to 4).
bool inst_expr_uses_symbol(const expression_node* e, int32_t symbol);
// The trip count (upper - lower + step) / step, or upper - lower + 1 without a step, simplified.
expression_node* inst_trip_count(const expression_node* lower, const expression_node* upper,
                                 const expression_node* step);
// A bound that uses the index (the variable the loop's private copy replaced) or holds a call
// becomes a use of a new local temporary, assigned before the directive; the second does it for
// the lower bound, the upper bound and the step of the DO.
void inst_bound_to_temporary(expression_node*& bound, int32_t index, statement_record* do_stmt,
                             statement_record* directive);
void inst_bounds_to_temporaries(statement_record* do_stmt, statement_record* directive, int32_t index);

// Back to the start state (tests start each case clean).
void inst_module_reset();

}  // namespace lor
