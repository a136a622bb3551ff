// Indvarsearch: the resolution of substituted pairs (operator 76) after the loop engine.
//
// Induction substitution and forward substitution leave pairs (the old reference left, a value
// that may replace it right) so that the dependence tests and the engine see the closed forms.
// This phase walks the unit backwards and settles every pair for good: inside a concurrent loop
// (a DOALL or DO-reduction level, or a DO loop marked concurrent) a pair whose value is linear
// in the loop's iteration takes the value, and the induction variable an update there writes
// joins the loop's local list (the DO statement's cell 172), since iterations that run at the
// same time cannot share its sequential update; elsewhere the cheaper side stays, which for an
// induction read is the old read. It also deletes the initial-value copies of induction
// substitution that nothing reads any more, and reports (80154) those it keeps.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

// The phase over the current unit.
void indvar_search_phase();

// Adds the variable to the local list of the loop block (kind 4 or 5): an entry in its DO
// statement's local-list cell (operator 172), the cell made when there is none.
void indsearch_add_local(int32_t symbol, block_record* loop);

// Whether the expression holds an iteration-number node (177) outside every subscript.
bool indsearch_has_iteration_outside_subscripts(const expression_node* e);

// Back to the start values (tests start each case clean).
void indvar_search_module_reset();

}  // namespace lor
