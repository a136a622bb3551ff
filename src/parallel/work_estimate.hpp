// Work estimates of expressions and statements.
//
// Seam until parallelization builds the weighted estimate: the work of an expression is the count
// of its nodes; the call count is 0.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

void par_estimate_work(block_record* loop, int32_t& work, int32_t& calls, statement_record* first,
                       statement_record* last, const expression_node* expression);

}  // namespace lor
