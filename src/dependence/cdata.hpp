// Cdata: the C data analysis of pointer formals.
//
// Seam until dependence analysis builds this module: the analysis finds nothing and answers no expression.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

// The analysis of a region (nil: the whole unit); the result is a logical expression or nil.
expression_node* cdata_analyze_region(block_record* region, int32_t flag, int32_t nested);

}  // namespace lor
