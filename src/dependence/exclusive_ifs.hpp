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

// Comparison codes of exclusive_ifs_compare.
enum : int32_t { exclusive_ifs_equal = 0, exclusive_ifs_less = 1, exclusive_ifs_greater = 2, exclusive_ifs_unknown = 3 };
// Solution kinds of a guard.
enum : int32_t { exclusive_ifs_first = 0, exclusive_ifs_last = 1, exclusive_ifs_fixed = 2, exclusive_ifs_unsolved = 3 };

// Prepares the module for the region (nil: the current graph's region); on any failure pruning is
// off for this build.
void exclusive_ifs_setup(block_record* region);
// Prunes the arcs of the current graph; nothing unless the set-up succeeded.
void exclusive_ifs_prune_arcs();
// a against b: exclusive_ifs_equal, exclusive_ifs_less, exclusive_ifs_greater or exclusive_ifs_unknown.
int32_t exclusive_ifs_compare(const expression_node* a, const expression_node* b);
// The guard lhs == rhs solved for the index symbol over a loop from initial to limit: the kind,
// and the value (a new expression the caller disposes; nil for exclusive_ifs_unsolved).
int32_t exclusive_ifs_solve_condition(const expression_node* condition, int32_t index, const expression_node* initial,
                               const expression_node* limit, expression_node*& value, int32_t loop_block_number);
void exclusive_ifs_module_init();
void exclusive_ifs_module_reset();

}  // namespace lor
