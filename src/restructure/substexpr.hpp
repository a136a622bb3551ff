// Substexpr: replaces, inside an expression tree, every using reference (operator 1) to one
// symbol, or every current-iteration placeholder (operator 177, "ci#") of one block, by its own
// copy of a replacement expression. The root of the tree is never replaced, and copies put in are
// not walked again.
//
// It also carries the lazy set-up its callers need: the initialiser makes sure that the global
// utilities, the expression simplifier and the logical model are initialised, and the release
// clears the flags of exactly those it had to initialise. Callers: when subst_initialised() is
// false, call subst_module_init; at the end call subst_module_release and subst_clear_initialised.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

// Rewrites the tree in the slot: the uses of symbol (when not 0) or the placeholders of block
// (when not nil) become copies of replacement. The caller keeps and disposes of replacement.
void expr_substitute_symbol(const expression_node* replacement, expression_node*& slot, int32_t symbol,
                            block_record* block);

void subst_module_init();
void subst_module_release();
bool subst_initialised();
void subst_clear_initialised();
// The peel limit the index-IF marker reads: 2 after the initialiser.
int32_t subst_peel_limit();

// Back to the start state (tests start each case clean).
void subst_module_reset();

}  // namespace lor
