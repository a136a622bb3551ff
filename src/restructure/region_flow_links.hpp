// Region flow linking: block flags and flow links of the expanded-routine regions.
//
// Seam until control-flow restructuring builds this module: there are no expanded regions, so the phase
// does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// For each expanded-routine region, sets its block flags and links its flow.
void flow_link_regions();

}  // namespace lor
