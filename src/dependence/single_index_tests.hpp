// Single-index tests: for a subscript position that depends on one loop index, the tests that
// remove directions the gcd and bounds test cannot judge. dep_single_index_test handles subscripts
// through an index array (X(A(i)) against X(A(i'))) and subscripts linearised over the loop's
// trip count; dep_bounds_test compares an invariant subscript with the range that a varying one
// sweeps over the region's own loop.
//
// A direction set is three bits of one level (dep_dir_less, dep_dir_equal, dep_dir_greater); a
// test only removes bits, and 0 means no dependence at the level.
#pragma once
#include <cstdint>

#include "dependence/subscript_forms.hpp"

namespace lor {

struct block_record;

// Sets the module initialised and clears its query block and scratch.
void single_index_tests_module_init();

// The single-index test of one level: inv1/inv2 the invariant entries (entry 0) of the two forms,
// lev1/lev2 their entries at the tested level, loop the level's loop block, nest_mark 1 or 2.
void dep_single_index_test(const subscript_forms_entry& inv1, const subscript_forms_entry& inv2, const subscript_forms_entry& lev1,
                           const subscript_forms_entry& lev2, block_record* loop, int32_t nest_mark,
                           std::uint32_t& directions);

// Whether the term is an element of an index array: a subscript index expression (operator 54)
// whose base is a use reference of the array; the array's symbol out.
bool indexarray_of_term(const Index_Expression* term, int32_t& array);
// X(A(...)) against X(A(...)) for the index array A, given the two terms and the difference of the
// outer constants (the constants beside the two elements).
void indexarray_test(int32_t array, const Index_Expression* term1, const Index_Expression* term2,
                     int32_t outer_difference, block_record* loop, std::uint32_t& directions);
// The inner subscript of an index-array element as an index entry (coefficient times the loop's
// index or counter) and an invariant entry (a constant); false when it is not of that shape.
bool indexarray_parse_subscript(const Index_Expression* term, subscript_forms_entry& index, subscript_forms_entry& invariant,
                                block_record* loop);

// The loop-bounds test: the invariant value p against q plus the range of x's index over the loop
// (x's coefficient 1). `varying_is_second`: x belongs to the second reference.
void dep_bounds_test(const subscript_forms_entry& p, const subscript_forms_entry& q, const subscript_forms_entry& x,
                     std::uint32_t& directions, block_record* loop, bool varying_is_second);

// The relation (op_lt .. op_ge, 0 nothing known) of a + k1*s1 to b + k2*s2 in the test's query
// block.
int32_t bounds_relation(int32_t a, int32_t k1, int32_t s1, int32_t b, int32_t k2, int32_t s2);
// The relation of k*s to the constant d.
int32_t bounds_scaled_relation(int32_t s, int32_t k, int32_t d);
// The block the two relations ask the oracle in (the loop under test); nil: the region.
void single_index_tests_set_query_block(block_record* block);

}  // namespace lor
