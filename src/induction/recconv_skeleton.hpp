// Skeleton loops of the distributed SCCs: each skeleton node of a converted SCC becomes a real
// block with new head and end statements of the kinds its node kind calls for; the new blocks are
// chained into a tree and linked in flow and lexical order (loops one after another, children
// between their parent's head and end, IF / ELSE IF / ELSE parts one IF construct again). After the
// statements have been moved in, the IF-kind blocks are dissolved into their parents.
//
// A statement's copy word is its scratch2 word (the statement's copy in the new loops), its chain
// word scratch1 (the null ends of one IF construct); a block's first-copy word is its scratch1.
#pragma once
#include <cstdint>

#include "ir_analysis/scc_records.hpp"

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

inline statement_record* recconv_copy_of(const statement_record* s) {
  return reinterpret_cast<statement_record*>(s->scratch2);
}
inline void recconv_set_copy(statement_record* s, statement_record* c) { s->scratch2 = reinterpret_cast<std::intptr_t>(c); }
inline block_record* recconv_first_copy(const block_record* b) { return reinterpret_cast<block_record*>(b->scratch1); }

// The node's new block, taken when it has none (and recorded as the old block's conversion while
// scalar expansion is on and the conversion tables exist).
block_record* recconv_give_new_block(scc_node* node);
// Builds the new blocks of the node, its following siblings and all their children.
void recconv_copy_skeleton(scc_node* node);
// Rewrites the block operands of the tree's loop nodes (operators 175 to 181) for the new blocks.
void recconv_remap_block_refs(expression_node* expression, scc_node* node);
// Depth-first over the node, its children and its following siblings: the node of the old block.
scc_node* recconv_find_node(scc_node* node, const block_record* old_block);
// The same over the first-child chains of the converted SCCs' skeletons.
scc_node* recconv_find_node_in_sccs(const block_record* old_block);
void recconv_fill_statement(statement_record* stmt, int32_t kind, int32_t succs, int32_t preds, expression_node* expression);
// which 1 (FORALL) or 3 (DOALL), on the block's original loop record.
void recconv_mark_loop_outcome(block_record* block, int32_t which);
// Chains the new top blocks of the converted SCCs from the first live one and links them; the
// last one goes to `last`.
void recconv_link_top_blocks(int32_t first_live, block_record*& last);
void recconv_link_adjacent(block_record* a, block_record* b);
void recconv_link_children(block_record* parent, scc_node* first_child);
// Dissolves the IF-kind blocks of first..last and below them into their parents.
void recconv_dissolve_if_blocks(block_record* first, block_record* last);

}  // namespace lor
