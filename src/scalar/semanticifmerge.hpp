// Semanticifmerge: merging of IFs with identical conditions. Two IFs in a row with the same
// condition become one block IF (message 70871); with complementary conditions they become one
// IF-THEN-ELSE (70181). A pair merges only when the first body cannot change what the second
// condition reads, C's aliasing through pointers included, and the second condition neither calls,
// stores nor reads a volatile object, since after the merge it is evaluated once.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

// The phase over the current unit. every_if 0: only IFs whose block has bit 0x1 of its
// feature_flags; any other value: every IF.
void semanticifmerge_phase(int32_t every_if);

// Whether the two conditions are identical (known constant values of symbols count).
bool semanticifmerge_expr_identical(const expression_node* a, const expression_node* b);

}  // namespace lor
