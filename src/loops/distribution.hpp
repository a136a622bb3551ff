// Distribution: loop distribution over the strongly connected components of each DO loop. Before
// the loop engine, each concurrent-candidate DO loop that qualifies has its statement-level
// dependence graph built; the split decides whether and how the loop is to be distributed (one
// loop per component, in DAG order) and the recurrence conversion rewrites it.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct statement_record;

// The pass's switches: distribute for parallelism (off: the serial mode), chain reduction groups,
// always try a parallel split, and visit the pieces of a distributed loop. `connected_groups`
// lets a split of serial pieces answer mode 1 (the conversion then makes parallel sections); it
// is off, so such a loop stays whole: the later phases stop the run on the sections block the
// conversion makes ("No preds").
struct distribution_settings_type {
  bool parallel = true;
  bool reduction_chaining = true;
  bool always_try = true;
  bool descend_after = true;
  bool connected_groups = false;
};
distribution_settings_type& distribution_settings();

// The phase over the current unit.
void distribution_phase();
// Visits the sibling list (only its first block when single) and the blocks inside it, with the
// walk class (1 inside concurrent loops, parallel sections and distributed loops).
void distribution_walk_loops(block_record* first, int32_t walk_class, bool single);
// The loop's graph with the distribution settings; status 2 also clears bits 0x400 and 0x800 of
// the loop's flag word.
bool distribution_build_loop_graph(block_record* loop);
// False when the body holds a statement sequence that rules distribution out; splits END-IF
// edges with CONTINUE statements.
bool distribution_body_is_plain(block_record* loop);
// A CONTINUE on the edge from the statement to its first flow successor when that is an END IF.
void distribution_split_endif_edge(statement_record* s);
// Null statements before unreachable loop ends, loop reference sets, and (with clear) the
// concurrent-candidate bit removed.
void distribution_fix_loop_ends(block_record* first, bool clear);
// The split of the current loop's graph: mode 0 distribute, 1 by connected groups, 2 the loop is
// no concurrent candidate, 3 leave it.
int32_t distribution_split_loop();
// Whether statement a is b or a's basic block dominates b's; false without dominator data.
bool distribution_dominates(const statement_record* a, const statement_record* b);

}  // namespace lor
