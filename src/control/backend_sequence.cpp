/*
 * Runs the back-end steps for the current unit from a static table, then hands over to the
 * end-of-unit parallel phase. Control enters at phase_finish_unit, goes through phase_backend to
 * the loop in phase_backend_steps, and from there into small lambdas that call the other modules.
 * What the steps share travels in one backend_pass: the root block and, once the parallel
 * preparation has run, the guard of the block shadow table. Table order is execution order: module
 * initialisation comes first and the clearing of the initialised marks last.
 */
#include "control/backend_sequence.hpp"

#include <cstddef>
#include <optional>
#include <vector>

#include "control/call_trace.hpp"
#include "control/ir_step_check.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/equivalence.hpp"
#include "ir/program_units.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/temputil.hpp"
#include "parallel/parconv.hpp"
#include "parallel/pardir.hpp"
#include "parallel/parloop.hpp"
#include "parallel/parreorder.hpp"
#include "parallel/region_merge.hpp"
#include "parallel/serial.hpp"
#include "parallel/stmtconv.hpp"
#include "parallel/unit_end_phase.hpp"
#include "parallel/unused_symbols.hpp"
#include "scalar/deadtime.hpp"

namespace lor {
namespace {


void reset_scratch_words() {
  LOR_PENDING("stmt_fill_scratch64");
  LOR_PENDING("expr_fill_scratch0");
}

// The block shadow table of the parallel directives lives for the back-end pass: the directives
// module makes it (room for twice the unit's blocks, growing for blocks made later) and this guard
// gives it up when the pass ends.
class block_shadow_table {
 public:
  block_shadow_table() = default;
  ~block_shadow_table() { pardir_release_block_table(); }
  // Not copyable, since a second guard would release the same table again.
  block_shadow_table(const block_shadow_table&) = delete;
  block_shadow_table& operator=(const block_shadow_table&) = delete;
};

}  // namespace

// Stands outside the unnamed namespace because the header declares this type for the step entries.
// The root is read once, on construction, so the current unit's globals must be set before a pass
// starts.
struct backend_pass {
  block_record* root = current_unit_globals.root_block;
  std::optional<block_shadow_table> shadow_table;  // taken by the parallel preparation
};

namespace {

// The lambdas capture nothing, which lets them convert to the plain function pointers of
// backend_step; state for a later step has to go through backend_pass.
const backend_step steps[] = {
    {"init_backend_modules", &when_always,
     [](backend_pass&) {
       LOR_CALL(temputil_module_init());
       LOR_CALL(looplist_init());
       LOR_CALL(temp_pool_init());
       LOR_CALL(parloop_init());
       LOR_CALL(stmtconv_init());
       LOR_CALL(serial_init());
     },
     "initialise the modules the back end uses"},
    {"init_parallel_modules", &when_parallel_runtime,
     [](backend_pass&) {
       LOR_CALL(parreorder_init());
       LOR_CALL(pardir_init());
     },
     "initialise the parallel conversion and directive modules"},
    {"backend_lifetimes", &when_scalar_level_two,
     [](backend_pass&) {
       // Needed only as an output argument: the removal runs once here and is not repeated on its
       // result.
       bool changed = false;
       LOR_CALL(equiv_setup_all());
       LOR_CALL(deadtime_phase(changed));
       LOR_CALL(range_sets_free());
     },
     "one more removal of dead assignments on the lifetime sets"},
    {"rewrite_temporaries", &when_always, [](backend_pass&) { LOR_CALL(temputil_rewrite_unit()); },
     "delete the statements that start or stop temporaries and rewrite their uses"},
    {"prune_empty_loops", &when_always, [](backend_pass& pass) { LOR_CALL(parloop_prune_empty_loops(pass.root)); },
     "delete the concurrent loops whose bodies hold only null statements"},
    {"prepare_parallel_directives", &when_parallel_runtime,
     [](backend_pass& pass) {
       reset_scratch_words();
       LOR_CALL(sym_new_generation(0, 0, pass_marks));
       // The guard is in place before the table is built. When this step is skipped the optional
       // stays empty, and nothing is released at the end of the pass.
       pass.shadow_table.emplace();
       LOR_CALL(pardir_build_block_table());
     },
     "start a symbol generation and fill the block shadow table of the parallel directives"},
    {"convert_parallel_blocks", &when_parallel_multiprocessor, [](backend_pass&) { LOR_CALL(parconv_convert_unit()); },
     "rewrite parallel DO and PARALLEL SECTIONS blocks into parallel regions"},
    {"clear_scratch_words", &when_always, [](backend_pass&) { reset_scratch_words(); },
     "reset the statements' and expressions' scratch words"},
    {"walk_loop_blocks", &when_always, [](backend_pass& pass) { LOR_CALL(phase_backend_walk_blocks(pass.root)); },
     "convert concurrent DO loops to their parallel form and vector forms back to DO loops"},
    {"region_directives", &when_parallel_concurrentize,
     [](backend_pass& pass) {
       LOR_CALL(pardir_region_symbol_sets(pass.root));
       LOR_CALL(pardir_process_loop_directives(pass.root));
     },
     "give each parallel region its symbol sets and its loops their directives"},
    {"mark_unused_symbols", &when_not_parallel_concurrentize,
     [](backend_pass&) {
       LOR_CALL(par_mark_unused_new_symbols());
       LOR_CALL(parloop_fix_statement_labels());
     },
     "mark the optimizer-made symbols no statement uses and move labels off directives"},
    {"clear_backend_marks", &when_always,
     [](backend_pass&) {
       // A step that relies on these modules being initialised belongs above this one. The shadow
       // table outlives the step, as its guard goes only with the pass.
       temputil_clear_initialised();
       temp_pool_clear_initialised();
       parloop_clear_initialised();
       looplist_clear_initialised();
       serial_clear_initialised();
       pardir_clear_initialised();
       parreorder_clear_initialised();
     },
     "clear the modules' initialised marks, so that the next unit initialises them afresh"},
};

}  // namespace

std::span<const backend_step> backend_steps() { return steps; }

bool phase_finish_unit() {
  LOR_CALL(phase_backend());
  // By now the pass has ended and the shadow table is released, so the end-of-unit phase cannot
  // use it.
  if (switch_block.parallel_runtime != 0) LOR_CALL(par_unit_end_phase());
  return true;
}

void phase_backend() { phase_backend_steps(steps); }

void phase_backend_steps(std::span<const backend_step> table) {
  backend_pass pass;  // the shadow table, once taken, is released when the pass ends
  for (const backend_step& step : table) {
    // A skipped step leaves no trace entry and gets no IR check.
    if (!step.condition->holds()) continue;
    // Noted before the entry runs, so a step that stops midway is already in the trace.
    call_trace_note(step.name);
    step.entry(pass);
    ir_step_check_after(step.name, step.checks);
  }
}

void phase_backend_walk_blocks(block_record* block) {
  while (block != nullptr) {
    // Both links are saved because a conversion may relink the block. Siblings it inserts between
    // this block and the saved next one are therefore not visited.
    block_record* next = block->block_next;
    block_record* child = block->block_inner;
    // Without the parallel runtime such a block stays as it is, but its children are still walked.
    if (block->block_kind == block_kind_doall && switch_block.parallel_runtime != 0) {
      LOR_CALL(parreorder_convert_loop(block, 1, 1));
    } else if (block->block_kind == block_kind_reduction) {
      LOR_CALL(serial_convert_vector_block(block));
    }
    // Recursion is as deep as the block nesting, while siblings take the loop. With A holding C
    // and followed by B, the order is A, C, B: an outer block is converted before its inner ones.
    if (child != nullptr) phase_backend_walk_blocks(child);
    block = next;
  }
}

}  // namespace lor
