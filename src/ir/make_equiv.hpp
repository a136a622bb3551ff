// Make equivalence: the pair of element references at which two variables of one equivalence group
// begin to overlap, in the form of an EQUIVALENCE item: a list of two argument-list cells whose
// references carry one integer subscript per dimension (dimension 1 innermost). Scalars pair as
// themselves; an array element is found from the byte distance, the element sizes and the bounds.
#pragma once
#include <cstdint>

#include "ir/sym_names.hpp"

namespace lor {

struct expression_node;

// The pair list, or nil when the two are outside the table, in different groups, without
// offsets, do not overlap, or have no element size.
expression_node* equiv_overlap_reference(int32_t a, int32_t b);
// list (S, the element of A at the byte distance d from A's start, elements of e bytes).
expression_node* equiv_scalar_array_pair(int32_t array, int32_t scalar, int32_t element_size, int32_t distance);
// list (element i of X, element j of Y), elements counted from 0 in storage order.
expression_node* equiv_array_array_pair(int32_t x, int32_t y, int32_t i, int32_t j);
// Constant bound values of a dimension (1..rank); a bound that is no known constant is the internal
// error "get_lower_bound" / "get_upper_bound" (the run stops).
int32_t equiv_lower_bound(const bound_pair_list& bounds, int32_t dimension);
int32_t equiv_upper_bound(const bound_pair_list& bounds, int32_t dimension);
int32_t equiv_dimension_extent(const bound_pair_list& bounds, int32_t dimension);

}  // namespace lor
