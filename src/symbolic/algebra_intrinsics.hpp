// Algebra intrinsic-call simplification: the MIN and MAX families are flattened, sorted and reduced
// (common additive terms and non-negative common factors moved outside, literal arguments merged,
// infinite arguments absorbed, range arguments split into a range of calls); absolute value, MOD,
// positive difference, sign transfer, length of a concatenation, square root, two-argument
// products and type conversions have rules of their own.
#pragma once
#include <cstdint>

#include "symbolic/algebra_base.hpp"

namespace lor {

// Family codes.
bool alg_is_max_intrinsic(int32_t code);
bool alg_is_min_intrinsic(int32_t code);
bool alg_is_abs_intrinsic(int32_t code);
// The family code of an intrinsic: its generic code when it has one, else its own.
int32_t alg_intrinsic_family(int32_t code);

// Normalises the arguments and applies the family's rule; whether the call changed.
bool alg_simplify_intrinsic_call(alg_cell call, int32_t context);
bool alg_same_intrinsic_call(const expression_node* a, const expression_node* b);
void alg_flatten_nested_calls(alg_cell call, int32_t code);
void alg_drop_duplicate_arguments(alg_cell list);
void alg_drop_duplicate_head(alg_cell list);
void alg_append_list(alg_cell list, alg_cell tail);
bool alg_minmax_literals(alg_cell call, int32_t code, int32_t context);
bool alg_simplify_min(alg_cell call, int32_t code, int32_t context);
bool alg_simplify_max(alg_cell call, int32_t code, int32_t context);
bool alg_simplify_abs(alg_cell call, int32_t context);
void alg_abs_literal_factors(expression_node* product);
bool alg_simplify_mod(alg_cell call, int32_t context);
bool alg_simplify_positive_difference(alg_cell call, int32_t context);
bool alg_simplify_sign_transfer(alg_cell call, int32_t context);
bool alg_simplify_length_of_concatenation(alg_cell call, int32_t context);
bool alg_simplify_square_root(alg_cell call, int32_t context);
bool alg_simplify_two_argument_product(alg_cell call, int32_t context);
bool alg_simplify_conversion(alg_cell call, int32_t context);

}  // namespace lor
