// Loopstmts: the building step of the after-DO repair. For every non-empty region of a laid-out
// nest it provides a block and a header and end statement of the kinds the region kind asks for,
// places them around the region's statements in the lexical list and the flow graph, puts the old
// loop's continue target back, records distributed loops and leaves the new loops' notes.
#pragma once
#include <cstdint>

#include "parallel/fullmake.hpp"

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

constexpr int32_t loopstmts_msg_label_moved = 60001;
constexpr int32_t loopstmts_msg_reused_level = 100001;
constexpr int32_t loopstmts_msg_distributed = 100165;
constexpr int32_t loopstmts_msg_vector = 110001;
constexpr int32_t loopstmts_msg_parallel_end = 180001;
constexpr int32_t loopstmts_msg_concurrent = 260001;
constexpr int32_t loopstmts_msg_new_do = 290001;

// The building step over a level and, recursively, its children.
void loopstmts_build_blocks(fullmake_region_record* first);
// X lexically before T and on T's first incoming edge.
void loopstmts_insert_before(statement_record* x, statement_record* t);
// Block-referencing nodes (operators 175 to 181) naming `from` name `to` instead.
void loopstmts_replace_block_refs(expression_node* expression, const block_record* from, block_record* to);
// Clause cells (operator 76) whose variable the current dependence graph writes are taken off the
// header expression and appended to the engine's dropped-clause list. Returns the expression left;
// `pruned` tells whether anything was taken.
expression_node* loopstmts_prune_header_clauses(expression_node* expression, bool& pruned);
// Expanded-routine adjustments of the region's end anchor and of the header's insertion point.
void loopstmts_find_region_end(statement_record*& last, statement_record*& anchor);
void loopstmts_find_region_start(statement_record*& first);

}  // namespace lor
