// Constraint arcs: the arcs that keep together, in one distributed loop, the statements that data
// dependences alone would let loop distribution split: those of one IF construct (IF-Constraint),
// those between which control jumps (GOTO-Constraint, over the flow components of
// flow_components.hpp), those sharing a variable local to a loop (V-Constraint, LV-Constraint)
// and those of a reversible expanded routine. They are added to the current graph after it is
// built for a loop and before its strongly connected components are computed; most come in pairs
// or closed chains, so that their statements fall into one component.
//
// A constraint arc carries exactly one constraint state bit, no kind and no level marks, and is
// taken without the arc limit (it is counted, but never sets status 2).
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;
struct statement_record;

// Adds the constraint arcs to the current graph; true. The items' component_number is left as the
// flow components gave it (the caller resets it before its own component search).
bool dep_add_constraints();
// One constraint arc from item `from` to item `to` with the direction word and the state bit;
// nothing when from equals to.
void dep_add_constraint_arc(expression_node* source_ref, expression_node* sink_ref, int32_t from, int32_t to,
                            std::uint32_t directions, std::uint32_t state);
// A loop header: DO and its forms (kinds 39, 42, 43, 45, 47, 49, 51, 53) and DO WHILE (60).
bool constraint_arcs_stmt_is_do(const statement_record* stmt);

void constraint_arcs_module_init();
bool constraint_arcs_initialised();

}  // namespace lor
