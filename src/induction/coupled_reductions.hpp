// Coupled reductions: a reduction spread over several statements of a loop body. The statements
// form one strongly connected component of the dependence graph and update one variable in turn,
// each reading what the one before it wrote; the last one's write flows around the loop into the
// first one's read. The full loop engine's concurrentization asks for an item that single-statement
// recognition did not accept; an accepted component's class and carried-level mask are written to
// the engine's per-item tables for every member, and its inner arcs get the REDUCTION bit.
//
// A component whose chain of flows passes through any variable other than the reduction variable
// is not recorded, whatever its temporaries, nor one with an arc among its members at a reference
// other than the chain's reads and writes (a member reading what a later update writes). A
// temporary passes as private to the carried loops only where the assertions give it the local
// property at every level with "<" from its statement's block out to the region.
#pragma once
#include <cstdint>
#include <vector>

#include "ir_analysis/stmt_states.hpp"

namespace lor {

struct dependence_arc;
struct expression_node;

// The entry: class starts as 5 and becomes the component's class when it is recorded. The group and
// mask tables are the caller's, indexed by item (index 0 unused); the loop references are the
// engine's per-item pairs {nest tree, entry number of the item's innermost loop}; an item without
// a pair counts the loops around its statement, each at its own depth.
void reduction_coupled_group(int32_t item, int32_t& cls, std::vector<int32_t>& group_table,
                             std::vector<std::uint32_t>& mask_table, const order_statement_owners& loops);

void coupled_module_init();
// Whether the arc takes no part: BROKEN, or none of flow, anti and output; a lexically forward arc
// takes part (under flow_only only a flow arc), any other only with "<" or ">" at the region's
// depth.
bool coupled_arc_ignored(const dependence_arc* arc, bool flow_only);
// The base variable of a reference: through members (their field with member_flag, else the
// structure), subscripts and parentheses; 0 for a cast, a dereference or any other operator, which
// settle no variable.
int32_t coupled_base_symbol(const expression_node* reference, bool member_flag);
// Whether a temporary's type may carry the closing write's value (type code closing_type).
bool coupled_type_compatible(int32_t type, int32_t closing_type);
// Whether a temporary may be treated as private to the loops that carry the reduction: at every
// loop with "<" in the mask, from the item's statement's block out to the region, the assertions
// (when on) give it the local property. A statement in a block deeper than the region is no
// exception: each carried loop around it needs the property.
bool coupled_temp_is_local(int32_t symbol, int32_t item, std::uint32_t mask);
// Whether the class may be recorded: 11 to 16.
bool coupled_class_allowed(int32_t cls);

// Back to the start state (tests start each case clean).
void coupled_module_reset();

}  // namespace lor
