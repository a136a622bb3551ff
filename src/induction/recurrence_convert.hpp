// Recurrence conversion: a loop distributed over the strongly connected components of its
// dependence graph becomes one loop per component that holds real work, in the SCC list's order.
// Each new loop copies the part of the block structure that encloses the component's statements
// (the component's skeleton: `recconv_copy_skeleton` and the linking in recconv_skeleton.hpp),
// the component's statements are copied into it (recconv_move.hpp), and the old loop with its
// statements and blocks is retired. In the parallel mode the new loops become the sections of one
// PARALLEL SECTIONS block whose flow follows the SCC DAG.
//
// Inputs (loop distribution's): the current dependence graph (its region block and items), the SCC
// table and SCC list of scc_table() with each record's members and skeleton (loop_nest).
#pragma once
#include <cstdint>
#include <vector>

#include "ir_analysis/scc_records.hpp"

namespace lor {

struct block_record;
struct statement_record;

// The call's module state, cleared at the top of every call.
struct recconv_state_type {
  std::vector<scc_record> local;      // whole copies of the listed SCC records, 1..n (0 unused)
  std::vector<std::uint8_t> skip;     // 1: the SCC's skeleton is a single control statement
  int32_t n = 0;
  int32_t live = 0;
  int32_t first_live = 0;             // 0: none
  bool no_enclosing_box = true;
  statement_record* head_null = nullptr;
  statement_record* tail_null = nullptr;
  block_record* box = nullptr;
  block_record* region = nullptr;
};
recconv_state_type& recconv_state();

// Whether a statement kind heads a loop (DO, FORALL, DOALL, DO-reduction, DO-recurrence).
bool recconv_is_loop_head_kind(int32_t kind);
// Whether a block kind is a loop with a head that branches to its exit (1, 2, 6, 7).
bool recconv_is_exit_loop_kind(int32_t kind);

// Loop distribution's entry point: mode 3 leaves the loop; 0 distributes it into a sequence of
// loops (enclosed in a box unless a box already encloses the region); 1 into parallel sections;
// 2 takes the general path over an empty SCC list. True when the loop was replaced: first and
// last are then the first and last block of what stands in its place (the same block when a box
// or a parallel-sections block encloses it); false with both the region block when nothing
// changed. Every call explains the region's dependence arcs (140201) in the listing. A reduction
// member that would land in a DOALL-kind block, whose scalar would have to be expanded, takes the
// mode-3 path while scalar expansion is not built.
bool recurrence_convert_loop(int32_t mode, block_record*& first, block_record*& last);
// Encloses first..last in a PARALLEL SECTIONS block (kind 17) with a BEGIN and END SECTION around
// each new top block, the sections' flow from the SCC DAG; with `wrap` the block goes into a
// further box. Returns the outermost block made. A DAG edge to an SCC without a section is ignored.
block_record* recconv_make_parallel_sections(block_record* first, block_record* last, bool wrap);
// For the block and each following sibling: its children (recursively), then the block itself.
void recconv_delete_blocks(block_record* block);
// For the node, its children and following siblings: the kernel block of every IF-kind node
// (kinds 12 to 16) is deleted (a block the skeleton builder keeps outside the block tree is left
// to it).
void recconv_drop_skeleton_ifs(scc_node* node);
// The outcome word of the record, its following records and every record below them := pending.
void recconv_mark_loops_pending(original_loop_record* record);

}  // namespace lor
