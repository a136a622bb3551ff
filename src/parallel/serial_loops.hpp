// Serial loops: making one concurrent or vector-form loop serial again (the loop kit's
// parkit_set_loop_concurrency with its two helpers), and the serialization pass over the loop
// forms of a unit (module Serializeloops), which the phase sequence runs three times.
//
// A loop made serial loses its concurrent mark (0x4000000) on its DO statement and on the body
// statements outside nested DOALL loops (the vector mark 0x800 of a vector-form loop instead),
// gets the made-serial mark (0x20000000) on its DO statement, loses the run-time condition and
// the variable lists of its DO clause chain (cells 171 to 173 and what follows them), its
// reduction assignments become plain updates, its SEND SYNC and WAIT SYNC statements go, and an
// IF left without a branch by that goes with its END IF. With the serial form restored the loop
// is a DO loop again (block kind 1, DO 39, enddo 41) with the DO statement's two flow
// predecessors (entry, back edge) and successors (body, exit).
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

constexpr int32_t msg_too_little_concurrent_code = 270321;  // "Too little concurrentizable code."
constexpr int32_t msg_synchronization_prefers_serial = 270305;  // "Necessary synchronization makes
                                                                 // scalar mode preferable."
// The cthreshold value (kernel option 35) from which the synchronized-loop test is skipped.
constexpr int32_t serial_synchronized_test_cthreshold = 100;

// Makes the loop serial. clear_marks clears the vector (2) or concurrent (8) mark of the loop's
// original_loop_record; a positive message is queued on the DO statement (270321 also stores reason
// 31 and the loop's threshold in the original loop record); restore_form makes the loop a serial DO
// loop again, and a vector-form loop (kind 3 or 5, vector switch on) first has its vector
// statements serialized with vector_serialization as the rewrite flag. `unused` is kept for the
// callers' form.
void parkit_set_loop_concurrency(block_record* loop, int32_t clear_marks, int32_t message, int32_t restore_form,
                                 int32_t unused, int32_t vector_serialization);
// True when the loop's body, past leading CONTINUE, null, target, DO and deleted statements, starts
// with a WAIT SYNC and, before trailing ones, ends with a SEND SYNC on the same variable; the loop
// is then made serial with message 270305 (marks cleared, form not restored).
bool parkit_serialize_synchronized_loop(block_record* loop);
// Whether the synchronized-loop test applies to the loop: its cthreshold word (kernel option 35 as
// taken for the loop) is below 100.
bool parkit_synchronized_test_applies(const block_record* loop);
// At an end of logical IF (13) or END IF (20) whose last flow predecessor is, lexically just
// before it, the IF itself (the IF and the end go) or an ELSE IF or ELSE (that empty last branch
// goes). `end` becomes nil when the end statement was deleted.
void parkit_remove_empty_if_branch(statement_record*& end);
// The same at every end of logical IF and END IF from the loop's first statement to the kit's
// range end (parkit_range_end; the loop's last statement when none is set).
void parkit_remove_empty_if_branches(block_record* loop);

// The pass over the unit: vector-form loops (kind 3) become serial DO loops (unless their DO
// statement has the no-serialization bit), and with mode 1 concurrent loops (kind 4) are made serial.
void par_serialize_loop_forms(int32_t mode);
// The block walk of the pass over a sibling chain (the next sibling taken first, children first).
void serial_walk_blocks(block_record* first);
// Whether a statement of the loop holds a concurrent reduction node (operators 191, 192, 194).
bool serial_loop_has_conc_reduction(const block_record* loop);
bool serial_expr_has_conc_reduction(const expression_node* expression);

// Back to the start values (tests start each case clean).
void serial_loops_module_reset();

}  // namespace lor
