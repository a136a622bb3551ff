// Fullengine: the full loop engine over the unit's loop nests.
//
// Seam until parallelization builds this module: the engine does nothing to the unit. Its loop-ordering
// switch lives here, beside the engine that reads it.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

// The engine pass over the current unit.
void full_run_engine();
// The loop-ordering switch: the engine reorders the loops of a nest only while it is on (default 1).
std::uint8_t& full_engine_loop_ordering();
// The list of header clauses dropped while a nest is finished: a chain of argument cells
// (operator 72), cleared before a nest and disposed after it.
expression_node*& full_dropped_clauses();
// Back to the start values (tests start each case clean).
void full_engine_seam_reset();

}  // namespace lor
