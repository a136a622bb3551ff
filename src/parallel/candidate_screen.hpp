// Candscreen: numbers statements and screens each loop for optimization.
//
// Seam until parallelization builds this module: no loop is screened.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

// The pass over the current unit.
void cand_screen_unit(int32_t pass);
// A disjunction (top operator .OR.) simplified; the seam returns its input unchanged.
expression_node* cand_screen_expression(expression_node* disjunction);

}  // namespace lor
