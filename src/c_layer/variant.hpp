// Variant: whether an expression can change within a region. The region is a block (whose
// trip-count nodes count as variant), a symbol that counts as variant and the only-this-symbol
// flag; every other variable is variant when the current dependence graph has write atoms for it
// or does not cover it. With no dependence graph every reference but one the flag excludes is
// variant. The IF-to-WHERE conversion, the validation of a loop order and the reconnection of IF
// structures ask it.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

// Whether the expression is variant; a missing expression is not. Trees are walked with an
// explicit stack.
bool Variant(const expression_node* expression, const block_record* block, int32_t symbol, bool only_this_symbol);

}  // namespace lor
