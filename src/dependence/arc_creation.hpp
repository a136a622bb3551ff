// Arc creation: every arc of the arc builder is made by dep_create_arc, which decides whether a
// dependence is recorded at all (assertions, IPA calls, the C data analysis' disjointness test in
// the version that runs under it, loop-local scalars, self output arcs),
// narrows the directions per common loop, records the directions that cross each loop in the
// direction summary, marks loops that carry a dependence of a subscripted reference, and
// allocates, fills and links the arc. dep_normalize_directions removes the direction combinations
// that no execution allows.
//
// The common nest of the pair is dep_graph().pair, set just before.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

// Makes at most one arc from item a (reference x) to item b (reference y). `directions` is
// narrowed in place; `level_mask` carries the assumed bit (32) and the level marks.
void dep_create_arc(int32_t symbol, expression_node* x, expression_node* y, int32_t a, int32_t b,
                    std::uint32_t& directions, std::uint32_t kind, std::uint32_t level_mask);
void dep_normalize_directions(std::uint32_t& directions, std::uint32_t& level_mask, bool exact);
bool dep_pair_is_iteration_local(int32_t a, int32_t b, const expression_node* x, const expression_node* y);
bool dep_expr_passes_to_marked_call(const expression_node* e, const expression_node* reference, block_record* block);
bool dep_skip_self_output_arc(int32_t item, const expression_node* reference);
bool dep_reference_subscripts_invariant(const expression_node* reference);
bool dep_reference_varies_at_level(const expression_node* reference, int32_t level);
bool dep_reference_base_is_op3(const expression_node* reference);

}  // namespace lor
