// Simplify: the statement simplification pass, which runs the expression simplifier over the
// expression of every statement of a range, and the module's start-up.
#pragma once
#include <cstdint>

namespace lor {

struct statement_record;

// Registers the term registry "simplify.product_rec" and clears the pairwise flag.
void simplify_module_init();
bool simplify_initialised();
// Simplifies each statement from first to last (nil: to the end of the lexical list) under its
// block's feature_flags word. A simplified statement gets flag 0x2; with report, one whose
// rewrite was reportable and whose marks do not suppress it gets message 160001; the target of a
// simplified assignment becomes a definition reference (operator 2). tree_height asks for
// tree-height reduction of floating sums for the walk.
void simplify_statements(statement_record* first, statement_record* last, int32_t report, int32_t move_target_first,
                         int32_t tree_height);
// Back to the state before simplify_module_init ran (a phase that started the module clears it
// at its end); the term registry lives for the run and stays (simplifier_module_reset forgets it).
void simplify_seam_reset();

}  // namespace lor
