// Atom piles: the monotonicity classes of subscript index expressions per loop, cached for one arc
// build. A pile belongs to one index expression (found by its number in the pool, never by its
// address) and holds 10 slots of (loop block, class).
#pragma once
#include <cstdint>

#include "symbolic/algebra_sign.hpp"

namespace lor {

struct block_record;
struct expression_node;
using Index_Expression = expression_node;

// The monotonicity classes are the algebra's (monotonicity_class_code).
constexpr int32_t atom_pile_slots = 10;

// Clears the module and creates the registry "atom_pile_id" and the map "atom_handle".
void atompile_module_init();
bool atompile_initialised();
// Destroys the map and the registry; the module is uninitialised after it.
void dep_free_atom_piles();
// Back to the start values without touching the storage (tests start each case clean, after the
// storage managers).
void atompile_module_reset();
// The class cached for the index expression and loop; mono_unknown when absent.
int32_t atompile_get(const Index_Expression* atom, const block_record* loop);
// Stores the class; a full pile drops a new key.
void atompile_put(const Index_Expression* atom, const block_record* loop, int32_t mono_class);

}  // namespace lor
