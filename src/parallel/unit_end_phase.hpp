// Parallelphase and Midprocessdriver: the end-of-unit parallel phase, which lowers the unit onto
// the parallel runtime (liblmp) when the kernel concurrentizes.
//
// In this order:
//   - before every call statement of `exit` (the unit's own symbol of that name; a call through a
//     pointer does not count), a call of __lmp_end;
//   - the walk over the unit: each parallel region becomes a microtask started by __lmp_fork
//     (microtask.hpp, with pfor_lowering.hpp and region_syncs.hpp for what stands inside); critical
//     sections outside regions become __lmp_enter_csec(k) / __lmp_exit_csec(k) (region_syncs.hpp);
//     an end that matches no open section is the internal error "Unmatched END_critical_section",
//     a begin without an end is not lowered;
//   - in `main`, a call of __lmp_end before each reachable exit of the unit (a statement without
//     flow successor, or a STOP); elsewhere before each reachable STOP;
//   - the unit-has-regions switch for the C printer, which then prints the caller and each
//     microtask.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

// The phase over the current unit: the lowering when the concurrentize option is on.
void par_unit_end_phase();
// The lowering of the unit whose root block is given.
void unit_end_phase_run(block_record* root);
// __lmp_end before every call of exit.
void unit_end_phase_insert_end_calls(block_record* root);
// __lmp_end before the unit's reachable exits (main) or reachable STOP statements (other units).
void unit_end_phase_insert_exit_end_calls();

}  // namespace lor
