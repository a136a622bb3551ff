// Term arrays and canonical order of algebra terms.
//
// Sums, products and the other associative operators (11 "+", 13 "*", 25 .AND., 27 .OR.,
// 28 .XOR., 37 "&", 38 "|", 39 "^") are held as chains: right-nested runs of nodes of one
// operator, type and shape, each holding one term in its left operand and the rest of the chain
// in its right operand; the last chain node holds the last term on its right. Right association
// turns left-nested chains into right-nested ones; canonical order sorts the terms of every
// commutative chain (variable terms by ascending hash, then constant terms by ascending hash), so
// that equal sums and products become structurally equal.
#pragma once
#include <cstdint>

#include "symbolic/algebra_base.hpp"

namespace lor {

constexpr int32_t termarray_slots_in_place = 20;
constexpr int32_t termarray_first_block = 200;

// A 1-based growable array of terms: elements 1 to 20 in place, above them a block taken from the
// permanent heap level and indexed by the element number itself (its first 20 slots unused).
struct algebra_term_array {
  expression_node* slots[termarray_slots_in_place] = {};
  int32_t count = 0;            // highest index stored; 0 empty; -1 after release
  int32_t compacted_count = 0;  // elements after the last compaction
  expression_node** overflow = nullptr;
  int32_t capacity = 0;         // slots of the overflow block
};

void termarray_init(algebra_term_array& array);
void termarray_reset(algebra_term_array& array);
// Count -1; the overflow block, if any, is given back.
void termarray_free(algebra_term_array& array);
// Element i (from 1); nil above the count.
expression_node* termarray_get(const algebra_term_array& array, int32_t i);
// Stores element i, growing the block when needed (200 slots first, then i + capacity); returns
// the new count.
int32_t termarray_set(algebra_term_array& array, int32_t i, expression_node* term);
// Removes the null elements, keeping the order of the others.
void termarray_compact(algebra_term_array& array);
// The nodes of the chain from node (through right or left operands), plus 1 when the last one has
// an operand on the walked side; last := the last chain node.
int32_t alg_chain_length(expression_node* node, expression_node*& last, bool via_right);
// The terms of a chain (or the arguments of an argument list, operator 72) as elements 1, 2, ...;
// last := the last chain node or list cell.
void termarray_from_chain(algebra_term_array& array, expression_node* node, expression_node*& last);
// The factors of every term of a sum (or of expr itself when it is no sum).
void termarray_sum_factors(algebra_term_array& array, expression_node* expr);
// Appends the factors of a product chain, or x itself.
void termarray_add_factors(algebra_term_array& array, expression_node* x);

// Right association of every chain of the tree.
void alg_right_associate(alg_cell cell);
// alg_right_associate and then alg_canonicalize, the tree rehashed once.
void alg_right_associate_and_sort(alg_cell cell);
// The new root after right-associating the chain that starts at node.
expression_node* alg_rotate_chain(expression_node* node);
// Canonical order of the chain starting at node (its elements canonicalized first).
void alg_sort_chain(expression_node* node);
// Variable terms by ascending hash, then constant terms by ascending hash (selection sort).
void termarray_sort(algebra_term_array& array);
// False for constant terms (literals, infinities, and arithmetic over them), true otherwise.
bool alg_has_variable_leaf(const expression_node* node);
// Canonical order of every commutative chain of the tree.
void alg_canonicalize(expression_node* node);

}  // namespace lor
