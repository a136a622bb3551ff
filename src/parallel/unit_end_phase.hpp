// Parallelphase and Midprocessdriver: the end-of-unit parallel phase, which lowers the unit onto
// the parallel runtime (liblmp) when the kernel concurrentizes.
//
// What it does today, in this order:
//   - before every call statement of `exit` (the unit's own symbol of that name; a call through a
//     pointer does not count), a call of __lmp_end;
//   - critical sections that stand outside parallel regions become __lmp_enter_csec(k) before the
//     section's first executable statement and __lmp_exit_csec(k) after its last, k the section's
//     number in the unit (equal names share a number; each unnamed section has its own); an unnamed
//     end closes the innermost open section, so sections nest; a section without executable
//     statements leaves no call; the directives are deleted. An end that matches no open section
//     is the internal error "Unmatched END_critical_section";
//   - in `main`, a call of __lmp_end before each reachable exit of the unit (a statement without
//     flow successor, or a STOP); elsewhere before each reachable STOP.
// Parallel regions are not lowered yet (no phase makes them concurrent): a region, and every
// directive inside it, is left as it stands and runs serially.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

// The phase over the current unit: the lowering when the concurrentize option is on.
void par_unit_end_phase();
// The lowering of the unit whose root block is given.
void midproc_run(block_record* root);
// __lmp_end before every call of exit.
void midproc_insert_end_calls(block_record* root);
// __lmp_end before the unit's reachable exits (main) or reachable STOP statements (other units).
void midproc_insert_exit_end_calls();

}  // namespace lor
