// Criticalsections, Barriers, Oneprocessorsections and the directive part of the microtask
// lowering: the directives inside a region (and critical sections outside any) become calls of
// the parallel runtime.
//
//   barrier                      __lmp_barrier(n), n the region's barrier count before it
//   end pfor                     nothing with "nowait", else a barrier
//   critical / ordered section   __lmp_enter_csec(k) before the first executable statement,
//                                __lmp_exit_csec(k) after the last; equal names share k; an
//                                unnamed end closes the innermost open section; a section without
//                                statements leaves no call
//   one processor section        IF (__lmp_enter_onepsec(k) == 0) ... __lmp_exit_onepsec(k) END IF;
//                                an empty section disappears with both directives
//   variable sync                __lmp_variable_sync(variables)
//   SEND SYNC / WAIT SYNC        __lmp_post_seq(id, iteration) / __lmp_wait_seq(id, iteration),
//                                the sync variable numbered from 0 in the region, the pfor index as
//                                its iteration number; __lmp_def_seq(id, L, S) before the pfor loop
// An ordered section waits for its turn in iteration order: in a pfor loop it becomes a post and
// wait on a sequence of its own (wait for the previous iteration, post its own), so it keeps the
// loop's order, which a lock alone does not. The tables grow; an end that matches no open section,
// or a one-processor section whose end is missing, leaves its directive as it stands.
#pragma once
#include <cstddef>
#include <cstdint>

namespace lor {

struct expression_node;
struct statement_record;

// Back to the start values (tests start each case clean).
void region_syncs_module_reset();
// The unit walk starts: no critical sections yet.
void region_syncs_unit_reset();
// A region starts: no barriers, one-processor sections or sync ids.
void region_syncs_region_reset();
// The directive statement S inside the region that R begins.
void region_syncs_lower_directive(statement_record* s, statement_record* r);
// A SEND SYNC or WAIT SYNC statement inside a region.
void region_syncs_lower_sync_statement(statement_record* s);
// A critical section begin or end D; outside a region the calls carry 0x2 alone.
void region_syncs_lower_csec(statement_record* d, bool begin, bool outside);
// The section number that a critical section's name symbol (0 unnamed) gets at its begin, from 0.
int32_t region_syncs_csec_number(int32_t name_symbol);
// The number of critical and ordered sections begun and not yet ended; the sections begun after
// the first `from` of them lose their enter calls (a begin without an end is not lowered).
size_t region_syncs_open_count();
void region_syncs_drop_open_sections(size_t from);
// __lmp_def_seq(k, lower, step) before the pfor DO for every sync id of the region.
void region_syncs_insert_def_seqs(statement_record* do_stmt, const expression_node* lower, const expression_node* step);
// A statement of the microtask right after `after` (lexically), in the flow graph on the edge that
// leaves `after` (the loop's exit when `after` ends a loop).
statement_record* region_syncs_insert_after(statement_record* after, int32_t kind, expression_node* e, int32_t line);

}  // namespace lor
