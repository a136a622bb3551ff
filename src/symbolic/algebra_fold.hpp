// Range arithmetic and folding of algebra terms.
//
// Folds terms bottom-up over integer constants, logical constants, ranges (264) and infinities
// (263): constant arithmetic with overflow checks, the identities 0 + x, 1 * x, x ** 1, 0 / x,
// x / ±1, arithmetic on ranges and infinities, relations a range settles, logical operators with a
// constant operand; and the integer power of a term, the product and power of ranges and the bound
// pairs they use.
//
// Every operation works on a cell and may replace its term. A folded-away node is freed singly, a
// dropped operand disposed with its tree; every node built or changed is rehashed. Overflow never
// fails a fold: the node is left as it was. No fold drops, copies or moves an operand whose
// signature carries the call flag: 0 * f() and 0 / f() stay as they are. No operation reports a
// message.
#pragma once
#include <cstdint>

#include "symbolic/algebra_base.hpp"

namespace lor {

// A bound: a finite value (infinity_sign 0) or an infinity of sign -1 or +1.
struct algebra_bound {
  int32_t value = 0;
  int32_t infinity_sign = 0;
};

// Folds the term in cell in place; the context word is passed to the type matching.
void alg_fold(alg_cell cell, int32_t context);
void alg_fold_tree(alg_cell cell, int32_t context);
// A term for (term in cell) ** n; the term in cell is consumed or reused (the cell is left empty).
expression_node* alg_power_const(alg_cell cell, int32_t n, int32_t context);
// [a .. b] * [c .. d] as one range when the signs of the constant ends allow; true when it did.
bool alg_range_product(alg_cell cell, int32_t context);
// [lo .. hi] ** n (n an integer constant of at least 2) as a range or a smaller power of a range.
bool alg_range_power(alg_cell cell, int32_t context);
// A sum (11), looked into through nested sums, with an infinity of that sign among its operands.
bool alg_sum_has_infinity(const expression_node* node, int32_t sign);

bool alg_get_bound(const expression_node* node, algebra_bound& bound);
void alg_bound_product(algebra_bound& out, const algebra_bound& a, const algebra_bound& b);
// Widens low .. high (start: low +inf, high -inf) by the product a * b.
void alg_bound_extend(algebra_bound& low, algebra_bound& high, const algebra_bound& a, const algebra_bound& b);

// The per-operator steps with a literal operand: node, the cell of the constant, the cell of the
// other operand, the node's type; the result flag says that the node is to become the other
// operand (for the AND/OR step, keep_constant says it is to become the constant).
void alg_fold_sum_const(expression_node* node, alg_cell constant, alg_cell other, int32_t type, bool& keep_other,
                        int32_t context);
void alg_fold_product_const(expression_node* node, alg_cell constant, alg_cell other, int32_t type,
                            bool& keep_other, int32_t context);
void alg_fold_xor_const(expression_node* node, alg_cell constant, alg_cell other, int32_t type, bool& keep_other);
void alg_fold_equiv_const(expression_node* node, alg_cell constant, alg_cell other, int32_t type, bool& keep_other);
void alg_fold_andor_const(expression_node* node, alg_cell constant, alg_cell other, int32_t type,
                          bool& keep_constant, bool& keep_other);
// Whole-node steps.
void alg_fold_power_range(alg_cell cell, int32_t context);
void alg_fold_range(alg_cell cell);
void alg_fold_relation(alg_cell cell);
// Whether a REL b holds, decided only from integer constants and ranges with constant ends.
bool alg_relation_holds(const expression_node* a, const expression_node* b, int32_t relation);

}  // namespace lor
