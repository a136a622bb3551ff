// Algebra term builders and common factors.
//
// The builders take the cells of their two operands and consume them: on every path each operand
// is built into the result or freed (the cells themselves are not cleared). They fold the trivial
// cases (missing operands, neutral and absorbing literals, literal arithmetic that does not
// overflow) instead of making nodes. On top sit the common factor of two expressions, of the
// elements of a list or of the terms of a sum (gcd of the literal parts and the shared symbolic
// factors with their smallest exponents) and the additive terms common to all elements of a list.
#pragma once
#include <cstdint>

#include "symbolic/algebra_base.hpp"
#include "symbolic/algebra_terms.hpp"

namespace lor {

// Folds: the result, or nil when nothing folds (the operands are then untouched).
expression_node* alg_fold_product(alg_cell a, alg_cell b);
expression_node* alg_fold_sum(alg_cell a, alg_cell b);
// A nil base is the internal error "left of exp is nil" (the run stops). 0 ** 0 gives 0.
expression_node* alg_fold_power(alg_cell a, alg_cell b);
// Makers: the fold, else a new node (the product distributes over a sum operand of the same type
// and shape), rotated and sorted.
expression_node* alg_make_product(alg_cell a, alg_cell b, int32_t context);
expression_node* alg_make_sum(alg_cell a, alg_cell b, int32_t context);
expression_node* alg_make_power(alg_cell a, alg_cell b, int32_t context);
// The same without rotation or sorting; changed is set when a node was built.
expression_node* alg_make_product_unrotated(alg_cell a, alg_cell b, bool& changed, int32_t context);
expression_node* alg_make_sum_unrotated(alg_cell a, alg_cell b, bool& changed, int32_t context);
expression_node* alg_make_power_unrotated(alg_cell a, alg_cell b, bool& changed, int32_t context);

// The base and the exponent of a factor (a power with a positive integer literal exponent, or the
// factor itself with exponent 1).
expression_node* alg_factor_base(expression_node* factor, int32_t& exponent);
// f and g equal, or with equal bases (difference := exponent(f) - exponent(g)); base := f.
bool alg_same_base(expression_node* f, expression_node* g, expression_node*& base, int32_t& difference);
// Both powers, f's base a positive literal, g's base a literal (value returned), equal exponents.
bool alg_same_exponent_literal_bases(expression_node* f, expression_node* g, expression_node*& out, int32_t& value);

// Term arrays.
void alg_array_combine(int32_t op, algebra_term_array& array, alg_cell result);
void alg_array_release(algebra_term_array& array);
void alg_array_dispose_all(algebra_term_array& array);
bool alg_array_is_empty(const algebra_term_array& array);
int32_t alg_array_find_equal(const algebra_term_array& array, const expression_node* expr);
// The first element up to bound with the same base as factor and a difference >= 0 (index
// returned, 0 when none); difference := exponent(factor) - exponent(element).
int32_t alg_array_find_divisor(const algebra_term_array& array, int32_t bound, expression_node* factor,
                               int32_t& difference);
bool alg_array_keep_replicable(algebra_term_array& array);

// The common factor of two expressions (nil when it is 1); both are divided by it in place. The
// literal part is always positive.
expression_node* alg_common_factor_pair(alg_cell a, alg_cell b);
// The common factor of the elements of an argument list (72); nil for anything else.
expression_node* alg_common_factor_list(alg_cell list);
// The common factor of the terms of a sum; nil for anything else.
expression_node* alg_common_factor_terms(alg_cell sum);
// The sum of the additive terms present in every element of an argument list (nil when none);
// they are replaced by the literal 0 in each element.
expression_node* alg_common_terms_list(alg_cell list);

}  // namespace lor
