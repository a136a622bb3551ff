// Constexpr: the C layer's evaluator of integer constant expressions, as the IR calls it.
//
// Until the C layer's evaluator exists this seam folds only what needs no C semantics: an integer
// constant (operator 182, untyped or of an integer type 11..16), a parenthesis around a constant
// expression, and a plain use (operator 1) of a symbol whose integer value is known
// (flag_value_known). Every other tree is reported as not evaluable, which callers treat as "not
// a known constant".
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

// Evaluates the tree; true when it could be evaluated, and then is_constant tells whether the
// value is a constant and value holds it. level 2 asks for an integer evaluation, 3 for the
// evaluation of an INT call; address_mode admits address arithmetic; mask selects the foldings.
bool cexpr_eval_constant(const expression_node* expr, std::uint8_t& is_constant, int32_t& value, int32_t level,
                         std::uint8_t address_mode, int32_t mask);

}  // namespace lor
