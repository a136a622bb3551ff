/*
 * Implements exclusive-IF pruning as no-ops: arcs stay untouched, a comparison answers unknown
 * whatever its operands, and a guard stays unsolved with its value set to null.
 */
#include "dependence/exclusive_if_pruning.hpp"

namespace lor {

void pickif_setup(block_record*) {}
void pickif_prune_arcs() {}
int32_t pickif_compare(const expression_node*, const expression_node*) { return pickif_unknown; }
int32_t pickif_solve_condition(const expression_node*, int32_t, const expression_node*, const expression_node*,
                               expression_node*& value, int32_t) {
  value = nullptr;
  return pickif_unsolved;
}
void pickif_module_init() {}
void pickif_module_reset() {}

}  // namespace lor
