// Makescc: the SCC table of loop distribution, built from the component search's numbering: one
// record per SCC (plus a spare one), its members and its ordered edges to other SCCs; and for each
// SCC the skeleton of the loop and IF constructs its statements need once it stands in a loop of
// its own, with the skeleton's levels and loop counts.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "ir_analysis/scc_records.hpp"

namespace lor {

struct block_record;
struct statement_record;

// Records 1 .. count + 1 (the last a spare), index 0 unused; the per-item tables are indexed by
// item number - 1.
struct makescc_table_type {
  int32_t count = 0;
  std::vector<scc_record> records;
  std::vector<scc_record*> item_scc;
  std::vector<scc_node*> item_node;     // the skeleton node the item hangs under
  std::vector<block_record*> item_block;  // the item's cached block record (a header that is
                                          // not the first statement of its block)
  std::deque<block_record> blocks;      // the cached block records (outside the block tree)
};
makescc_table_type& makescc_table();

void makescc_module_init();
bool makescc_initialised();
// Back to the start values (tests start each case clean).
void makescc_reset();
// Frees the table, the per-item tables and the cached block records (loop distribution, when it
// is done with a loop; a new table does the same first).
void makescc_release();

// Builds the table from the component search's numbering (loops/scc_components.hpp): members in
// item order, edges in target order, arcs inside one SCC or accepted by the arc test left out.
void scc_table_build();
// False for no statement and for IF openers, ELSE IF, ELSE, WHERE forms and OTHERWISE.
bool scc_is_loop_construct(const statement_record* stmt);
// 1 for the loop-type construct classes 1-8, 0 for 0 and 9-17; any other class stops the run.
int32_t scc_loop_type_class(int32_t construct_class);
// Levels and loop counts of the node, its following siblings and everything below them.
void scc_set_levels(scc_node* node, int32_t level, int32_t count);
// The skeleton of SCC n (every SCC for -1): one node per construct header around its members
// (from loop distribution's header and depth tables), nested as the constructs are, siblings in
// lexical order; its levels; and the contiguous flag.
void scc_build_skeletons(int32_t n);
// Skeletons, then member symbols and arc direction flags of SCC n (every SCC when n is below 1).
void scc_construct_loops(int32_t n);

}  // namespace lor
