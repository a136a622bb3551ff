// Algebra divisibility test: whether an integer expression is a multiple of an integer for every
// value of its variables, as a polynomial in one variable at a time (p(0) and the forward
// difference p(x + 1) - p(x), down to literals).
#pragma once
#include <cstdint>

#include "symbolic/algebra_base.hpp"

namespace lor {

// Result codes.
enum : int32_t {
  alg_div_failed = 0,
  alg_div_not_divisible = 1,
  alg_div_divisible = 2,
  alg_div_undecided = 3,
};

// The result for the expression in the cell and d; may normalise it in place (normalised says it
// already is, and is set when the test normalised it).
int32_t alg_divisible_by_integer(alg_cell expr, bool& normalised, int32_t d, int32_t context);
// On a copy; true exactly when the result is 2.
bool alg_is_divisible_by_integer(const expression_node* expr, int32_t d, int32_t context);
// The divisor an integer after normalising, or after taking out the common factor of both (both
// divided by it in place); else 3.
int32_t alg_divisible_by_expr(alg_cell expr, bool& normalised, alg_cell divisor, int32_t context);
bool alg_is_divisible_by_expr(const expression_node* expr, const expression_node* divisor, int32_t context);
// The symbol of the first factor over the terms that is a symbol reference or a power of one (0
// when none); the first "ci#" node that is a factor or the base of a power factor (nil when none).
int32_t alg_find_symbol_factor(const expression_node* expr);
const expression_node* alg_find_iteration_factor(const expression_node* expr);

}  // namespace lor
