// Index expressions of the dependence analysis: nodes with the fields of an expression_node, kept
// in a pool of their own. Word 0 (scratch0) holds the loop level at which the expression varies,
// words 1 and 2 are auxiliary, then operator, type, shape, right and left as in expression trees.
//
// Until the dependence analysis builds its index-expression construction, the pool is a plain
// registry that grows for the run and the region under analysis starts at loop level 0, so every
// loop of a nest counts.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;
using Index_Expression = expression_node;

// A new node with every field cleared.
Index_Expression* indexexpr_new();
// False for nil; true for a node of the pool; any other address is the internal error
// "invalid index_expression".
bool indexexpr_valid(const Index_Expression* node);
// The loop level from which loops of the region under analysis count (block_depth).
int32_t indexexpr_base_loop_level();

// Back to the start values (tests start each case clean, after the storage managers).
void index_expressions_seam_reset();

}  // namespace lor
