// Midprocessloops and Midprocessbounds: a pfor directive and its DO loop inside a region being
// lowered become per-processor bounds computed from _mppid_ and _mppnpr_ (pfor_schedules.hpp
// gives the forms), and, at the loop's end, the copy-out of last-local variables on exactly the
// processor that ran the last iteration.
//
// The bound statements stand right before the DO in the microtask; the DO's expression becomes a
// pair of its own control (the caller's serial copy) and the new control. The schedule comes from
// the pfor's clauses and the "SCHEDULING" and "CHUNK" options (pfor_choose_schedule); a loop that
// posts or waits on a sync variable runs interleaved. The chunked schedule deals chunks of W
// iterations out in turn: a DO over this processor's chunk starts (made by the lowering, in the
// microtask alone) encloses the bound T_U and the loop; the dynamic schedules run as their static
// twins. The copy-out runs on the processor that ran the last iteration: block, its range is not
// empty and the next iteration lies beyond U; interleaved, it ran one and the one after its last
// lies beyond U; chunked, the last iteration's chunk number modulo npr is its id.
#pragma once
#include <cstdint>

namespace lor {

struct statement_record;

// Per lowering run: the schedule defaults from the options.
void pfor_run_init();
// Back to the start values (tests start each case clean).
void pfor_module_reset();
// Per region: no pfor pending, no loop open.
void pfor_region_reset();
// Whether every pfor of the region is followed by a DO loop and lists only scalar last locals.
bool pfor_region_is_lowerable(statement_record* region, statement_record* end);
// The pfor directive D: reads its clauses, deletes it; the next DO is its loop.
void pfor_lower_directive(statement_record* d);
bool pfor_pending();
// The pfor's DO loop.
void pfor_lower_loop(statement_record* do_stmt);
// A DO or DO WHILE inside the pfor loop.
void pfor_enter_inner_loop();
// An END DO inside the region.
void pfor_end_loop(statement_record* end_do);
// The iteration number (from 1) of a value of the open pfor loop's index (the index, or the index
// some steps back), for post and wait calls: the tree is replaced. False when the tree does not
// read the index or no pfor loop is open.
bool pfor_iteration_number(struct expression_node*& value);
// The index of the open pfor loop, 0 outside one.
int32_t pfor_open_index();
// The schedule the last lowered loop got (tests read it).
int32_t pfor_last_schedule();

}  // namespace lor
