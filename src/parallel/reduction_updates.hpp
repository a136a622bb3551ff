// Parallelization's rewriting of a reduction assignment back into the plain update it stands for.
//
// Seam until parallelization builds its reductions: no statement carries a reduction node
// (operators 191 to 194) yet, so the assignment is left as it is.
#pragma once
#include <cstdint>

namespace lor {

struct statement_record;

// Turns an assignment whose value is a reduction node into the plain update it stands for.
void par_reduction_to_update(statement_record* assignment, int32_t flag_a, int32_t flag_b);

}  // namespace lor
