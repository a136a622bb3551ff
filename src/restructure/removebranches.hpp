// Removebranches: branch removal in FORALL regions (if-conversion). Every statement of a FORALL
// region gets the condition under which control reaches it (its guard, in scratch2), the branch
// statements are deleted and each maximal run of statements with the same guard is enclosed in
// a block IF. Runs under the branch-removal switch, before any block is built.
#pragma once
#include <cstdint>

#include "parallel/fullmake.hpp"

namespace lor {

struct expression_node;
struct statement_record;

// The most block IFs and WHEREs whose conditions are kept as context.
constexpr int32_t removebranches_context_limit = 10;

void removebranches_regions(fullmake_region_record* first);
// The conversion of first..last; both are replaced by new null statements when anything changed.
void removebranches_region(statement_record*& first, statement_record*& last);
void removebranches_redirect_preds(statement_record* x, statement_record* y);
void removebranches_unlink(statement_record* x, bool keep_pred_side, bool keep_succ_side);
void removebranches_merge_preds(statement_record* x, statement_record* y);
// The disjunction of A and B (either may be nil), simplified.
expression_node* removebranches_disjunction(expression_node* a, expression_node* b);
statement_record* removebranches_next_executable(statement_record* s, statement_record* last);
void removebranches_drop_empty_ifs(statement_record* first, statement_record* last);
void removebranches_drop_if_pair(statement_record* if_stmt, statement_record* closer);

}  // namespace lor
