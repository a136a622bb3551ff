// Modrecur: rewrites DO-reduction regions into reduction-node form: sums, products and logical
// reductions become s = s op REDUCE(call), with the mask of a guarding IF as the call's last
// argument, and the loops become DO-reduction blocks. Masked-intrinsic, maximum-like and
// recurrence classes are left unchanged for now.
#pragma once

#include "parallel/fullmake.hpp"

namespace lor {

void modrecur_module_init();
// The rewrite of one region (kind 6 or 7); a region without a description is left unchanged.
// More than 25 nested reduction loops, a band not found and an empty sum stop the run.
void modrecur_rewrite(fullmake_region_record* region);
// Appends an argument cell (operator 72) with the expression to the list in the slot.
void modrecur_append_argument(expression_node*& list, expression_node* argument);
// Makes the reduction node (operator 190) typed like the statement's expression and turns the
// block and the loops down its chain of first children into DO-reduction loops (kind 6, 51, 52).
void modrecur_make_reduction_loop(block_record* block, expression_node*& node, const statement_record* stmt);
// Whether the expression refers to one of the nest's loop indexes.
bool modrecur_factor_varies(const expression_node* expression);
// The IF's condition becomes the mask; the IF and its closer are removed.
void modrecur_take_mask(statement_record* if_stmt);

}  // namespace lor
