// Algebra sign and monotonicity classes.
//
// Two small abstract interpretations over algebra terms, from the structure alone (no assertion or
// value range is consulted): the sign class of an expression or of a difference, and the
// monotonicity class of an expression as a loop variable steps.
#pragma once
#include <cstdint>

#include "symbolic/algebra_base.hpp"

namespace lor {

struct block_record;

// The sign class of an expression or a difference.
using sign_class_code = int32_t;
enum : sign_class_code {
  sign_none = 0,         // no class was formed
  sign_positive = 1,     // > 0
  sign_zero = 2,         // = 0
  sign_nonnegative = 3,  // >= 0
  sign_negative = 4,     // < 0
  sign_nonzero = 5,      // != 0
  sign_nonpositive = 6,  // <= 0
  sign_undecided = 7,
};

// The monotonicity class of an expression in a loop variable.
using monotonicity_class_code = int32_t;
enum : monotonicity_class_code {
  mono_no_step = 0,         // the variable does not move
  mono_nondecreasing = 1,
  mono_nonincreasing = 2,
  mono_decreasing = 3,
  mono_increasing = 4,
  mono_invariant = 5,
  mono_unknown = 6,
};

// The sign class by structure; `normalised` says the expression has been normalised, which lets a
// few cases conclude. A nil expression gives 7.
sign_class_code alg_sign_class(const expression_node* expr, bool normalised);
// Without the flag; when undecided, the class of a normalised copy with the flag set.
sign_class_code alg_sign_class_normalised(const expression_node* expr, int32_t context);
// The sign class of a - b, on copies (a nil operand counts as absent; both nil give 2).
sign_class_code alg_compare_sign(const expression_node* a, const expression_node* b, int32_t context);
// Sign class to monotonicity class: 0->0, 1->4, 2->5, 3->1, 4->3, 6->2, anything else 6.
monotonicity_class_code alg_map_class_code(int32_t sign_class);
// The class that covers both.
sign_class_code alg_join_sign_classes(sign_class_code c1, sign_class_code c2, bool normalised);
monotonicity_class_code alg_join_monotonicity(monotonicity_class_code m1, monotonicity_class_code m2);
// The rule for a product of two factors with monotonicity classes m1, m2 and sign classes s1, s2.
monotonicity_class_code alg_product_monotonicity(monotonicity_class_code m1, sign_class_code s1,
                                                 monotonicity_class_code m2, sign_class_code s2);
// A range (264) whose lower bound is a literal >= 1, or, with a non-literal lower bound, whose upper
// bound is a literal below 0; value := the literal read.
bool alg_range_strictly_signed(const expression_node* range, int32_t& value);
// The monotonicity class of expr as reference (a symbol reference, "sdi#" or "ci#" node) moves by
// a step of the given sign. A nil expression gives 5.
monotonicity_class_code alg_monotonicity(const expression_node* expr, const expression_node* reference,
                                         int32_t step_sign);
// New expressions e[s := s + d] - e (d nil: the literal 1 of e's type; else a copy of d) and
// e[ci := ci + 1] - e for the loop's iteration number; e itself is left alone. The third is the
// first, normalised.
expression_node* alg_difference_in_symbol(const expression_node* e, const expression_node* symbol_ref,
                                          const expression_node* d, int32_t context);
expression_node* alg_difference_in_iteration(const expression_node* e, block_record* loop, int32_t context);
expression_node* alg_difference_in_symbol_normalised(const expression_node* e, const expression_node* symbol_ref,
                                                     const expression_node* d, int32_t context);
// The monotonicity class in the loop's iteration number or in a symbol (step +1), with finite
// differences where the structure alone gives 6.
monotonicity_class_code alg_monotonicity_in_iteration(const expression_node* e, block_record* loop,
                                                      int32_t context);
monotonicity_class_code alg_monotonicity_in_symbol(const expression_node* e, const expression_node* symbol_ref,
                                                   int32_t context);

}  // namespace lor
