// Blocks and original loops of the current program unit (module Stmtutil).
//
// Statements are grouped into a tree of blocks: the unit itself (kind 10), its loops, IF regions,
// box regions (8) and the other regions the phases build. A block names the first and last
// statement of its region, its loop depth and its place in the tree; every statement points to
// its innermost block. Top-level blocks form the sibling list at root_block; a block's children
// the list block_inner / block_next, with block_prev back links and block_outer up links.
// Invariants: a child's statements lie within its parent's range; siblings stand in lexical
// order; a statement's block is the innermost block whose range holds it; a child's depth is its
// parent's, plus one when the child is a loop level (kinds 1..8 and 17, taken modulo 32).
//
// Original loops are the loops as they stood in the source; the lowering fills them, this module
// creates, numbers and resets them. Block deletion is in block_delete.hpp.
#pragma once
#include <cstdint>
#include <vector>

#include "ir/stmtutil.hpp"

namespace lor {

struct original_loop_record;

// The record's words in order (the comments number them from 0; phases elsewhere address words
// 11 to 35 by these numbers). The four flag words are filled from the kernel options when the C
// front end makes a block (words 11 to 14, "option-flag words A to D"); their bits follow the
// record. Some phases call word 11 the loop attribute word (`attr_flags`), word 12 `loop_flags`
// or the option word; others call word 12 `block_flags` and word 14 `block_flags2`: the names
// here are the record's own, and every bit below is defined by the word it is written to.
struct block_record {
  int32_t block_kind = 0;                // 0  block kind (below)
  statement_record* block_first = nullptr;  // 1  first statement (a loop's DO statement)
  statement_record* block_last = nullptr;   // 2
  int32_t block_depth = 0;               // 3  loop-level blocks from the top down to this one
  block_record* block_outer = nullptr;   // 4
  block_record* block_inner = nullptr;   // 5
  block_record* block_prev = nullptr;    // 6
  block_record* block_next = nullptr;    // 7  while free: the next free record
  std::intptr_t scratch1 = 0;            // 8  per-pass scratch (the full engine's loop number,
                                         //    the first copy of a block, the lifetime mark)
  std::intptr_t scratch2 = 0;            // 9  per-pass scratch
  original_loop_record* orig_loop = nullptr;  // 10 the loop as it stood in the source
  std::uint32_t block_flags = 0;         // 11 flag word A, the loop attributes (block_flag_*);
                                         //    copies keep bit 0x40000
  std::uint32_t block_flags2 = 0;        // 12 flag word B, per-loop option bits (block_flag2_*)
  std::uint32_t block_flags3 = 0;        // 13 flag word C, dependence-analysis bits (block_flag3_*)
  std::uint32_t feature_flags = 0;       // 14 flag word D, the option levels (feature_*); the
                                         //    simplifier and the algebra take it as their
                                         //    permission mask
  block_record* related_block = nullptr;  // 15 the innermost loop-like block around (itself for a
                                          //    loop); the invariance pass makes it the outermost
                                          //    loop over which the bounds are invariant
  // 16..28: option values taken for the block when it was made, and the kept DO clause chain.
  std::intptr_t strip_length = 0;        // 16 kernel option 8 (strip), when strip mining is on
  std::intptr_t collapse_value = 0;      // 17 kernel option 31 (collapse), when option 30 is 1
  std::intptr_t cthreshold = 0;          // 18 kernel option 35; -999 is stored as -100
  std::intptr_t order_limit = 0;         // 19 kernel option 36 (limit)
  std::intptr_t min_vector_length = 0;   // 20 kernel option 37 (minvector)
  std::intptr_t minconcurrent = 0;       // 21 kernel option 57
  std::intptr_t minvectorconcurrent = 0;  // 22 kernel option 67
  std::intptr_t inherited_word = 0;      // 23 copied into new loops with the option values;
                                         //    no option sets it
  std::intptr_t unroll = 0;              // 24 kernel option 38: above 0 the count, 0 none
  std::intptr_t unroll2 = 0;             // 25 kernel option 65
  std::intptr_t unroll3 = 0;             // 26 kernel option 102
  std::intptr_t arc_limit = 0;           // 27 kernel option 64 (arclimit); negative: no limit
  expression_node* kept_do_clauses = nullptr;  // 28 the DO clause chain (block_flag_keeps_clauses)
  // 29..31: the trip-count words, indexed by block_bound_*: 0 not computed, a positive symbol
  // number, or minus the number of an expression the block owns (block_delete disposes it).
  int32_t bound_expressions[3] = {};
  int32_t bounds_tail_word = 0;          // 32 cleared by add_block; loop fusion compares it
  int32_t block_number_word = -1;        // 33 -1 for every new block; the loop's iteration
                                         //    estimate (`trip_estimate`), -1 while unknown
  std::intptr_t max_invariant_if_growth = 0;   // 34 kernel option 74
  std::intptr_t each_invariant_if_growth = 0;  // 35 kernel option 73
  std::uint32_t derive_flags = 0;        // what the derivation of assertions may assume about the
                                         // block (block_derive_*); clear by default
  std::uint32_t concurrency_flags = 0;   // the concurrency flag word (block_concurrency_*), set by
                                         // the full loop engine
  bool mem_all_directions_equal = false;  // memory management: every dependence direction at the
                                          // loop is = (its own mark; word 11's 0x100000 and
                                          // 0x200000 are loop serialization's)
};

// --- concurrency_flags: how the loop runs (the parallel-loop clean-up and the back end examine
// only loops with either of the two form bits). ---
constexpr std::uint32_t block_concurrency_concurrent = 0x1;  // the loop runs concurrently
constexpr std::uint32_t block_concurrency_no_locks = 0x40;   // no lock calls around its reductions
constexpr std::uint32_t block_concurrency_vector = 0x400;    // the loop runs in vector form
constexpr std::uint32_t block_concurrency_parallel_forms =
    block_concurrency_concurrent | block_concurrency_vector;

// --- derive_flags: permissions of the derivation of assertions. Clear: the block gives no
// subscript facts, and a loop may run zero times. ---
constexpr std::uint32_t block_derive_subscript_facts = 0x1;  // subscripts of the block's array
                                                             // references lie within the bounds
constexpr std::uint32_t block_derive_runs_once = 0x2;        // the loop runs at least once

// Indices of bound_expressions (words 29..31): the trip count that operator 176 names, the raw
// trip count of operator 181, and the current iteration of operator 177.
enum : int32_t { block_bound_tripcount = 0, block_bound_raw_tripcount = 1, block_bound_iteration = 2 };

// --- block_flags (word 11, flag word A): loop attributes. ---
constexpr std::uint32_t block_flag_lower_invariant = 0x1;   // induction recognition: the lower
constexpr std::uint32_t block_flag_upper_invariant = 0x2;   // bound, the upper bound, the step
constexpr std::uint32_t block_flag_step_invariant = 0x4;    // is invariant in the analysed loop
constexpr std::uint32_t block_flag_early_exit = 0x10;       // a statement leaves the block ("has exits")
constexpr std::uint32_t block_flag_extended_range = 0x20;   // the loop has an extended range
constexpr std::uint32_t block_flag_keeps_block_refs = 0x80;  // made by loop statements from a region
                                                             // that keeps block references
constexpr std::uint32_t block_flag_formal_marked = 0x100;   // marked by formal_mark_blocks (C data
                                                            // analysis); forward substitution and
                                                            // bounds normalisation read it
constexpr std::uint32_t block_flag_entered_from_outside = 0x200;  // a jump from outside enters it
                                                                   // (non-standard; no dead-assignment
                                                                   // removal inside)
constexpr std::uint32_t block_flag_vector_candidate = 0x400;      // kernel option 15; screening
constexpr std::uint32_t block_flag_concurrent_candidate = 0x800;  // option 16 (concurrentize)
constexpr std::uint32_t block_flags_parallel_candidates = 0xC00;  // the two above
constexpr std::uint32_t block_flag_index_in_set = 0x1000;   // the index is in the block's symbol set
constexpr std::uint32_t block_flag_strip_loop = 0x4000;     // strip loop of a strip-mined pair
constexpr std::uint32_t block_flag_inherited_exclusion = 0x8000;  // neither the loop nor any loop
                                                                  // around it is a vector or
                                                                  // concurrent candidate (set by
                                                                  // blocking, unrolling, perfect
                                                                  // nesting and the DO-loop close;
                                                                  // the candidate screen reads it)
constexpr std::uint32_t block_flag_keeps_clauses = 0x10000;  // kept_do_clauses holds the DO chain
constexpr std::uint32_t block_flag_expanded_routine = 0x20000;  // lies in an in-line expanded routine
constexpr std::uint32_t block_flag_ascending = 0x40000;     // the loop counts upward (positive step)
constexpr std::uint32_t block_flag_varying_self_output = 0x80000;  // a self output arc of a
                                                                   // reference varying at the loop's
                                                                   // level is not made
constexpr std::uint32_t block_flag_no_concurrent_reduction = 0x100000;
constexpr std::uint32_t block_flag_serialized_vector = 0x200000;  // a vector-form loop made serial
constexpr std::uint32_t block_flag_srlcd_single = 0x400000;  // srlcd method 2 was applied; arc
                                                             // marking leaves the loop alone
constexpr std::uint32_t block_flag_fusion_compared = 0x800000;  // one of the attributes two loops must share
                                                            // to be fused; no phase sets it yet
constexpr std::uint32_t block_flag_distinct_formals = 0x1000000;  // the version of a two-version
                                                                  // loop that runs under the
                                                                  // distinctness test
constexpr std::uint32_t block_flag_two_version = 0x2000000;  // a version of a two-version loop;
                                                             // IF matching compares such siblings
constexpr std::uint32_t block_flag_guarded = 0x4000000;  // guarded by its trip count (an unsigned
                                                         // comparison); the unrolling reads it as
                                                         // "no unrolling"
constexpr std::uint32_t block_flag_fuse = 0x8000000;     // kernel option 108 (fuse)

// --- block_flags2 (word 12, flag word B): per-loop option bits. ---
constexpr std::uint32_t block_flag2_directive_inside = 0x1;  // a concurrentization pragma was seen
                                                             // in the loop, or the loop was asserted
                                                             // serial (option 25 = 1); the full
                                                             // engine leaves the loop out and
                                                             // screening gives it reason 4
constexpr std::uint32_t block_flag2_self_cycles_only = 0x2;  // only self-dependences form cycles
constexpr std::uint32_t block_flag2_carried_unsynchronized = 0x4;  // option 27: carried dependences
                                                                    // accepted without synchronization
// Option 25 with the values 1 to 7 sets 0x4000001, 0x50, 0x60, 0x10, 0x20, 0x800000, 0x8.
constexpr std::uint32_t block_flag2_prefer_serial = 0x8;
constexpr std::uint32_t block_flag2_prefer_vector = 0x10;
constexpr std::uint32_t block_flag2_prefer_concurrent = 0x20;  // the minimum-work test reads it as
                                                               // "skip the test"
constexpr std::uint32_t block_flag2_option11 = 0x40;         // option 11 is 1
constexpr std::uint32_t block_flag2_option12 = 0x80;         // option 12 is 1
constexpr std::uint32_t block_flag2_option13 = 0x100;        // option 13 is 1
constexpr std::uint32_t block_flag2_estimate_usable = 0x200;  // option 14 is 0: the iteration
                                                              // estimate may be used
constexpr std::uint32_t block_flag2_option34 = 0x400;        // option 34 is 1 (concurrent call): the
                                                             // loop's calls may run concurrently
constexpr std::uint32_t block_flag2_no_srlcd = 0x800;        // the srlcd treatment is not allowed
constexpr std::uint32_t block_flag2_option19_off = 0x1000;   // option 19 is 0
constexpr std::uint32_t block_flag2_option24 = 0x2000;       // option 24 is 1
constexpr std::uint32_t block_flag2_no_final_index = 0x4000;  // option 33: no final index
                                                              // assignment, nothing live after it
constexpr std::uint32_t block_flag2_strip = 0x10000;         // option 7 is 1 and 26 is 0;
                                                             // strip_length holds option 8
constexpr std::uint32_t block_flag2_zero_trip = 0x20000;     // option 6 is 0: the loop may run no
                                                             // iteration, so its trip count is tested
constexpr std::uint32_t block_flag2_option32 = 0x80000;      // option 32 is 1
constexpr std::uint32_t block_flag2_option30 = 0x100000;     // option 30 is 1
constexpr std::uint32_t block_flag2_stride_order = 0x200000;  // option 55 is 1
constexpr std::uint32_t block_flag2_option54 = 0x400000;     // option 54 is 1
constexpr std::uint32_t block_flag2_not_optimized = 0x800000;  // the region is not optimized
                                                               // (option 25 = 6, a pragma, or a
                                                               // trip count that cannot be evaluated)
constexpr std::uint32_t block_flag2_option26 = 0x1000000;    // option 26 is not 0
constexpr std::uint32_t block_flag2_estimate_unusable = 0x2000000;  // the iteration estimate is not
                                                                    // used (cleared at loop closers
                                                                    // by the unlinearization)
constexpr std::uint32_t block_flag2_no_interchange = 0x4000000;  // option 112 is 0; also option 25 = 1
constexpr std::uint32_t block_flag2_option86 = 0x8000000;    // option 86 is 1
// Directive marks that no directive of the C layer sets yet; candidate screening reads them.
constexpr std::uint32_t block_flag2_serial_with_enclosing = 0x10000000;  // asserted serial together
                                                                         // with every loop around it
constexpr std::uint32_t block_flag2_calls_vector_safe = 0x20000000;  // the loop's calls may run in
                                                                     // vector form
constexpr std::uint32_t block_flag2_exclusion_to_propagate = 0x40000000;

// --- block_flags3 (word 13, flag word C): dependence analysis. ---
constexpr std::uint32_t block_flag3_graph_i = 0x1;         // options 87, 88, 89 and 90
constexpr std::uint32_t block_flag3_graph_s = 0x2;         // (dependencegraph i, s, t, d)
constexpr std::uint32_t block_flag3_graph_t = 0x4;
constexpr std::uint32_t block_flag3_graph_d = 0x8;
constexpr std::uint32_t block_flag3_cdata_testable = 0x10;  // `cdata_testable`: the loop's pointer
                                                            // references passed the C data analysis
constexpr std::uint32_t block_flag3_break_carried = 0x20;  // option 113: break the region's carried arcs

// --- feature_flags (word 14, flag word D): each option level as a run of bits from its lowest
// bit, bit k set when the level is above k. ---
constexpr std::uint32_t feature_optimize_levels = 0x3F;      // option 17 (optimize), 0..6
constexpr std::uint32_t feature_optimize_1 = 0x1;
constexpr std::uint32_t feature_optimize_2 = 0x2;
constexpr std::uint32_t feature_optimize_3 = 0x4;
constexpr std::uint32_t feature_optimize_4 = 0x8;
// Candidate screening: optimize level 1 enables the loop's screening, 2 the loop-ordering
// (outer-loop) switch for it, 3 the second per-loop switch; a loop's five lowest level bits
// limit those of the candidate DO loop around it.
constexpr std::uint32_t feature_optimize_low_levels = 0x1F;
constexpr std::uint32_t feature_range_queries = 0x20;  // optimize level 6: the derivation of
                                                     // assertions compares fact bounds with the
                                                     // value ranges of the block
constexpr std::uint32_t feature_roundoff_levels = 0x3C0;     // option 18 (roundoff), 0..4
constexpr std::uint32_t feature_roundoff_1 = 0x40;
constexpr std::uint32_t feature_roundoff_2 = 0x80;
constexpr std::uint32_t feature_roundoff_3 = 0x100;
constexpr std::uint32_t feature_scalaropt_levels = 0x7C00;   // option 72 (scalaroptimize), 0..5
constexpr std::uint32_t feature_scalaropt_1 = 0x400;
constexpr std::uint32_t feature_scalaropt_2 = 0x800;         // on the root block: the unit's
                                                             // scalar level is 2 or more
constexpr std::uint32_t feature_scalaropt_3 = 0x1000;        // on the root block: the loop-order
                                                             // comparison keeps stride tables
constexpr std::uint32_t feature_hli_levels = 0x70000;        // option 107 (hli), 0..3
constexpr int32_t feature_optimize_shift = 0;
constexpr int32_t feature_roundoff_shift = 6;
constexpr int32_t feature_scalaropt_shift = 10;
constexpr int32_t feature_hli_shift = 16;
// On the root block any of these asks for the lifetime phase, on a loop for block symbol sets.
constexpr std::uint32_t feature_lifetime_request = 0x8802;

struct original_loop_record {
  int32_t origloop_header_line = 0;  // 0
  int32_t origloop_end_line = 0;     // 1
  int32_t origloop_index = 0;        // 2  symbol number of the loop index
  int32_t origloop_word = 0;         // 3  set to 0 when the C front end makes the record
  int32_t origloop_depth = 0;        // 4  1 outermost
  original_loop_record* origloop_outer = nullptr;  // 5
  original_loop_record* origloop_inner = nullptr;  // 6
  original_loop_record* origloop_prev = nullptr;   // 7
  original_loop_record* origloop_next = nullptr;   // 8
  int32_t vector_reason = 0;       // 9  `cand_reason_code` why not vector; below 3: none yet
  int32_t concurrent_reason = 0;   // 10 why not concurrent
  std::intptr_t statement_words[2] = {};  // 11, 12 cleared at creation
  int32_t vector_reason_parameter = 0;      // 13
  int32_t concurrent_reason_parameter = 0;  // 14
  std::uint32_t origloop_flags = 0;         // 15 outcome marks (origloop_flag_*)
  // The phases' words. The thresholds are copies of the loop block's min_vector_length and
  // minconcurrent words, made when the loop is found to have too little work for vector or
  // concurrent form; the work is the work per iteration the minimum-work evaluation found.
  std::intptr_t vector_threshold = 0;
  std::intptr_t concurrent_threshold = 0;
  std::intptr_t work_per_iteration = 0;
  std::intptr_t unroll_figure = 0;
  std::intptr_t scratch1 = 0;               // 19 per-pass scratch (the loop table's entry link)
};

// Bits of origloop_flags.
constexpr std::uint32_t origloop_flag_partly_vector = 0x1;
constexpr std::uint32_t origloop_flag_vector = 0x2;
constexpr std::uint32_t origloop_flag_concurrent = 0x8;
constexpr std::uint32_t origloop_flag_vector_concurrent = 0x10;
constexpr std::uint32_t origloop_flag_pending = 0x20;
constexpr std::uint32_t origloop_flag_block_deleted = 0x40;
// Copied by an expansion in line from the saved routine's loop (plain or reversible).
constexpr std::uint32_t origloop_flag_expanded = 0x4;

// Block kinds (`block_kind`). One name per code; kinds that no module names have none. 1 and 3 to 7
// are DO loops (block_kind_is_do_loop); 1 to 8 and 17 are loop levels (block_kind_is_loop_level).
enum : int32_t {
  block_kind_none = 0,            // the kind of a deleted block
  block_kind_wrapped_loop = 1,    // a serial DO loop (39/41); restructuring wraps new DO loops so
  block_kind_while = 2,           // a loop without DO control (DO WHILE, 60/61)
  block_kind_forall = 3,          // FORALL (42, 43)
  block_kind_doall = 4,           // a DO loop that parallelization turns into a DOALL (45/46)
  block_kind_doall_group = 5,     // a second DOALL kind
  block_kind_reduction = 6,       // a DO-reduction loop (51/52); the back end turns it back into a DO loop
  block_kind_recurrence = 7,      // a DO-recurrence loop (53/54)
  block_kind_box = 8,             // statements bracketed by begin box and end box (68/69)
  block_kind_unit_header = 9,     // the construct of a unit header (statement 66)
  block_kind_unit = 10,           // the unit's root block
  block_kind_copy_region = 11,    // begin and end copy from original (70/71)
  block_kind_if_then = 12,        // an IF construct (statements 12, 17)
  block_kind_else = 13,
  block_kind_else_if = 14,
  block_kind_where = 15,          // a WHERE construct (statements 21, 23)
  block_kind_otherwise = 16,
  block_kind_region = 17,         // a region that the parallel conversion rewrites statement by statement
};
// Kinds 1..8 and 17 (modulo 32) are loop levels and count in block_depth.
bool block_kind_is_loop_level(int32_t kind);

// A zeroed block record (reused or new) with block_number_word -1; becomes current_block.
block_record* block_new_record();
// The head of block_free_list, placing a fresh record there when the list is empty.
block_record* block_spare();
// A new block of the kind over first..last, placed in the tree; returns it. It starts with the
// record of the block around it, flags included.
block_record* add_block(int32_t kind, statement_record* first, statement_record* last);
// Gives `loop` the counting direction (block_flag_ascending) of `from`, whichever it had.
inline void block_take_direction(block_record* loop, const block_record* from) {
  loop->block_flags = (loop->block_flags & ~block_flag_ascending) | (from->block_flags & block_flag_ascending);
}
// Gives `copy` the whole record of `from` except its range and its place in the tree (first, last,
// depth, outer, inner, prev, next), which stay the copy's own.
void block_take_record(block_record* copy, const block_record* from);
// Depth +1 (-1) for every block of the sibling list starting at `first` and all their descendants.
void block_renumber_depth(block_record* first);
void block_decrement_depth(block_record* first);
// Removes the loop's header and end statements and merges its body into the enclosing block.
void block_dissolve_loop(block_record* loop, bool delete_block);

// Block numbers; 0 for nil. Failures give -1 / nil when quiet, else an internal error.
int32_t block_ptr_to_num(const block_record* block, bool quiet);
block_record* block_num_to_ptr(int32_t number, bool quiet);

// Original loops.
original_loop_record* origloop_new_record();
original_loop_record* origloop_spare();
int32_t origloop_ptr_to_num(const original_loop_record* loop, bool quiet);
original_loop_record* origloop_num_to_ptr(int32_t number, bool quiet);

// Every block of the tree below and beside `first`, a block before its inner blocks, on an
// explicit stack (block trees can be deep).
template <class Visit> void blocks_walk_preorder(block_record* first, Visit&& visit) {
  std::vector<block_record*> pending;
  if (first != nullptr) pending.push_back(first);
  while (!pending.empty()) {
    block_record* b = pending.back();
    pending.pop_back();
    if (b->block_next != nullptr) pending.push_back(b->block_next);
    if (b->block_inner != nullptr) pending.push_back(b->block_inner);
    visit(b);
  }
}

// The first block, in the order of blocks_walk_preorder, for which test(b) holds; nil when none.
template <class Block, class Test> Block* blocks_find_preorder(Block* first, Test&& test) {
  std::vector<Block*> pending;
  if (first != nullptr) pending.push_back(first);
  while (!pending.empty()) {
    Block* b = pending.back();
    pending.pop_back();
    if (test(b)) return b;
    if (b->block_next != nullptr) pending.push_back(b->block_next);
    if (b->block_inner != nullptr) pending.push_back(b->block_inner);
  }
  return nullptr;
}

// Preorder as blocks_walk_preorder, where visit(b) answers whether to go below b: the blocks inside
// a block it answers false for are not visited. A block's next sibling is taken before its visit,
// its inner blocks after it, so that a visit may rebuild the block's inside.
template <class Visit> void blocks_walk_preorder_pruned(block_record* first, Visit&& visit) {
  std::vector<block_record*> pending;
  if (first != nullptr) pending.push_back(first);
  while (!pending.empty()) {
    block_record* b = pending.back();
    pending.pop_back();
    if (b->block_next != nullptr) pending.push_back(b->block_next);
    if (visit(b) && b->block_inner != nullptr) pending.push_back(b->block_inner);
  }
}

// The block and every block below it (not its siblings), a block before its inner blocks.
template <class Visit> void blocks_walk_tree(block_record* top, Visit&& visit) {
  if (top == nullptr) return;
  visit(top);
  blocks_walk_preorder(top->block_inner, visit);
}

// Every block of the tree below and beside `first`, a block after its inner blocks: the order of
// the recursion that walks a block's inner blocks, visits the block and goes on to its next
// sibling, which it takes after the visit.
template <class Visit> void blocks_walk_postorder(block_record* first, Visit&& visit) {
  std::vector<block_record*> open;  // blocks whose inner blocks are being walked
  block_record* b = first;
  while (b != nullptr || !open.empty()) {
    if (b == nullptr) {
      b = open.back();
      open.pop_back();
    } else if (b->block_inner != nullptr) {
      open.push_back(b);
      b = b->block_inner;
      continue;
    }
    visit(b);
    b = b->block_next;
  }
}

}  // namespace lor
