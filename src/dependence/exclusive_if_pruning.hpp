// Exclusive-IF arc pruning: statements guarded inside a loop by an equality test of the loop's
// index (if (i == 1), if (i == n), if (i == k)) run in one iteration only. After the arcs of a
// region are made, the guards are found and used to remove directions that cannot occur or to
// break arcs: two statements guarded by different fixed iterations never depend within one
// iteration; a statement that runs only in the first iteration is never the sink of a dependence
// from an earlier one, one that runs only in the last never the source of one to a later; and a
// fixed-iteration statement whose subscript lies outside the range the other statement's
// subscript sweeps cannot touch the same element.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

// Comparison codes of pickif_compare.
enum : int32_t { pickif_equal = 0, pickif_less = 1, pickif_greater = 2, pickif_unknown = 3 };
// Solution kinds of a guard.
enum : int32_t { pickif_first = 0, pickif_last = 1, pickif_fixed = 2, pickif_unsolved = 3 };

// Prepares the module for the region (nil: the current graph's region); on any failure pruning is
// off for this build.
void pickif_setup(block_record* region);
// Prunes the arcs of the current graph; nothing unless the set-up succeeded.
void pickif_prune_arcs();
// a against b: pickif_equal, pickif_less, pickif_greater or pickif_unknown.
int32_t pickif_compare(const expression_node* a, const expression_node* b);
// The guard lhs == rhs solved for the index symbol over a loop from initial to limit: the kind,
// and the value (a new expression the caller disposes; nil for pickif_unsolved).
int32_t pickif_solve_condition(const expression_node* condition, int32_t index, const expression_node* initial,
                               const expression_node* limit, expression_node*& value, int32_t loop_block_number);
void pickif_module_init();
void pickif_module_reset();

}  // namespace lor
