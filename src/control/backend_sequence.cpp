#include "control/backend_sequence.hpp"

#include <cstddef>
#include <optional>
#include <vector>

#include "control/call_trace.hpp"
#include "control/phase_sequence.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/equivalence.hpp"
#include "ir/program_units.hpp"
#include "ir/symutil.hpp"
#include "loops/temputil.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"
#include "parallel/loop_lists.hpp"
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
#include "scalar/temp_pool.hpp"

namespace lor {
namespace {

constexpr std::uint32_t new_generation_keep = 0xE0000000u;

void reset_scratch_words() {
  LOR_PENDING("stmt_fill_scratch64(0)");
  LOR_PENDING("expr_fill_scratch0(0)");
}

// The block shadow table of the parallel directives: 2 x the unit's block count entries, handed
// to that module for the length of the back-end pass with one entry used.
class block_shadow_table {
 public:
  block_shadow_table() {
    const int32_t blocks = current_unit_globals.block_count > 0 ? current_unit_globals.block_count : 0;
    entries_.assign(static_cast<std::size_t>(blocks) * 2, 0);
    pardir_table_cells& cells = pardir_block_table();
    cells.table = entries_.data();
    cells.used = 1;
    cells.capacity = static_cast<int32_t>(entries_.size());
  }
  ~block_shadow_table() { pardir_block_table() = pardir_table_cells{}; }
  block_shadow_table(const block_shadow_table&) = delete;
  block_shadow_table& operator=(const block_shadow_table&) = delete;

 private:
  std::vector<std::intptr_t> entries_;
};

}  // namespace

bool phase_finish_unit() {
  LOR_CALL(phase_backend());
  if (switch_block.parallel_runtime != 0) LOR_CALL(par_unit_end_phase());
  return true;
}

void phase_backend() {
  const bool parallel = switch_block.parallel_runtime != 0;
  block_record* root = current_unit_globals.root_block;
  std::optional<block_shadow_table> table;  // taken in step 5, released when the pass ends

  LOR_CALL(temputil_module_init());  // 1
  LOR_CALL(looplist_init());
  LOR_CALL(temp_pool_init());
  LOR_CALL(parloop_init());
  LOR_CALL(stmtconv_init());
  LOR_CALL(serial_init());
  if (parallel) {
    LOR_CALL(parreorder_init());
    LOR_CALL(pardir_init());
  }
  if (phase_scalar_level_two()) {  // 2
    bool changed = false;
    LOR_CALL(equiv_setup_all());
    LOR_CALL(deadtime_phase(changed));
    LOR_CALL(range_sets_free());
  }
  LOR_CALL(temputil_rewrite_unit());         // 3
  LOR_CALL(parloop_prune_empty_loops(root));  // 4
  if (parallel) {                            // 5
    reset_scratch_words();
    LOR_CALL(sym_new_generation(0, 0, new_generation_keep));
    table.emplace();
    LOR_CALL(pardir_build_block_table());
    if (switch_block.multiprocessor_target != 0) LOR_CALL(parconv_convert_unit());
  }
  reset_scratch_words();                   // 6
  LOR_CALL(phase_backend_walk_blocks(root));  // 7
  if (parallel && option_cells.flag[resolution_cells::flag_concurrentize] != 0) {  // 8
    LOR_CALL(pardir_region_symbol_sets(root));
    LOR_CALL(pardir_process_loop_directives(root));
  } else {
    LOR_CALL(par_mark_unused_new_symbols());
    LOR_CALL(parloop_fix_statement_labels());
  }
  temputil_clear_initialised();  // 9
  temp_pool_clear_initialised();
  parloop_clear_initialised();
  looplist_clear_initialised();
  serial_clear_initialised();
}

void phase_backend_walk_blocks(block_record* block) {
  while (block != nullptr) {
    block_record* next = block->block_next;
    block_record* child = block->block_inner;
    if (block->block_kind == block_kind_do_loop && switch_block.parallel_runtime != 0) {
      LOR_CALL(parreorder_convert_loop(block, 1, 1));
    } else if (block->block_kind == block_kind_vector_loop) {
      LOR_CALL(serial_convert_vector_block(block));
    }
    if (child != nullptr) phase_backend_walk_blocks(child);
    block = next;
  }
}

}  // namespace lor
