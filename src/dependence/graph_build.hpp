// The dependence graph build: for one region at a time (a loop block, a run of sibling loop
// blocks, or the whole unit) the items, reference atoms, I/O and CALL lists, index expressions,
// flow-order tables and arcs that the loop phases read. One graph exists at a time; it lives in
// dep_graph() and dep_arcs() until dep_free_graph.
//
// The build narrows the dependence tests' switches by the region block's flags and restores them
// when the graph is freed; it lowers the nest levels of a range deeper than the 10-level window
// and relevels the unit's blocks at the free. A failure frees the graph at once: ok is false and
// the status (dep_arcs().status: 1 out of space, 2 arc limit, 3 unexpected operator, 4 unexpected
// block) stays for the caller to report; a region whose loops span more than the window, and an
// arc step that cannot run, fail without a status.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

// Clears the remembered state of earlier builds; every client calls it before its first build.
void dep_graph_module_init();

// Builds the graph of the region block (nil: the unit; region_end: the last sibling loop of a
// multi-loop region, or nil). The options in the order the clients pass them: the arc kinds
// (flow, anti, output, input, control; input also gives every read an atom), keep_ifs (no IF
// collapsing), option8 and option9 (the pair intersection's), no_if_pruning, option11 (lets
// dd_switch_k stay on), questions (lets the question switches stay on), option13, self_reach,
// option15 (unused), walk_option (the right operand under operator 76).
void dep_build_graph(bool& ok, block_record* region, bool flow, bool anti, bool output, bool input, bool control,
                     bool keep_ifs, bool option8, bool option9, bool no_if_pruning, bool option11, bool questions,
                     bool option13, bool self_reach, bool option15, block_record* region_end, bool walk_option);

// The composite direction of the arcs at the loop block (1 <, 2 =, 4 >; 0 none) that the last
// build recorded (the arcs' per-loop direction summary); read it before the graph is freed.
int32_t dep_loop_composite_direction(const block_record* loop);

// Releases the graph: arcs, items, atoms, flow tables, loop records and pseudo references; relevels
// the blocks when the build shifted them, resets the modules the build initialised, releases the
// build's heap mark and restores the switches. Harmless without a graph.
void dep_free_graph();

// Each block's depth from the unit's root: a block of kind 1 to 8 one below its parent, any other
// at its parent's level; the unit's deepest level the largest met. Walks an explicit stack.
void dep_relevel_blocks();

// The arc step the build runs (tests put a fixture in; nil: the arc builder). Answers whether arcs
// could be made.
using dep_arc_step = bool (*)();
void dep_set_arc_step_for_tests(dep_arc_step step);

// Back to the start state, the arc step included (tests start each case clean).
void graph_build_reset();

}  // namespace lor
