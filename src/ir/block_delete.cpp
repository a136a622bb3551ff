// Block deletion: the block's children take its place in the tree.
#include "ir/block_delete.hpp"

#include "foundation/switch_block.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/program_units.hpp"

namespace lor {

// Takes a block out of the tree and puts its children where it stood among its siblings.
// References in the subtree are rewritten first, while the child list still stands alone; then
// owned expressions go, depths drop, the links are joined and the record moves to the free list.
// The two helpers change related_block alone and leave the tree links as they are.
void block_replace_parent_ref_step(block_record* first, const block_record* old_block, block_record* new_block) {
  for (block_record* b = first; b != nullptr; b = b->block_next) {
    if (b->related_block == old_block) b->related_block = new_block;
    block_replace_parent_ref_step(b->block_inner, old_block, new_block);
  }
}

void block_reparent_children(block_record* block) {
  for (block_record* c = block->block_inner; c != nullptr; c = c->block_next) {
    if (c->related_block == block) c->related_block = c;
    block_replace_parent_ref_step(c->block_inner, block, c);
  }
}

block_record* block_delete(block_record* block) {
  current_unit_globals_type& g = current_unit_globals;
  block_reparent_children(block);
  // A negative word is minus the number of an expression the block owns, so -12 disposes
  // expression 12; a positive word is a symbol number and stays.
  for (int32_t& w : block->bound_expressions) {
    if (w < 0) {
      // A word of INT_MIN names no expression.
      expression_node* e = w != INT32_MIN ? expr_num_to_ptr(-w, true) : nullptr;
      expr_dispose(e);
      w = 0;
    }
  }
  block_record* outer = block->block_outer;
  block_record* prev = block->block_prev;
  block_record* next = block->block_next;
  block_record* first_child = block->block_inner;
  if (first_child != nullptr) {
    // A loop level's descendants lose its depth; a block at the top counts against depth 0.
    const int32_t outer_depth = outer != nullptr ? outer->block_depth : 0;
    // Has to run before last_child is linked to next, or the walk along block_next would lower the
    // old siblings too. A loop at depth 2 under depth 1 brings a child loop from 3 to 2.
    if (block->block_depth > outer_depth) block_decrement_depth(first_child);
    block_record* last_child = first_child;
    for (block_record* c = first_child; c != nullptr; c = c->block_next) {
      c->block_outer = outer;
      last_child = c;
    }
    first_child->block_prev = prev;
    if (prev != nullptr)
      prev->block_next = first_child;
    else if (outer != nullptr)
      outer->block_inner = first_child;
    last_child->block_next = next;
    if (next != nullptr) next->block_prev = last_child;
  } else {
    if (prev != nullptr)
      prev->block_next = next;
    else if (outer != nullptr)
      outer->block_inner = next;
    if (next != nullptr) next->block_prev = prev;
  }
  if (g.root_block == block) g.root_block = first_child != nullptr ? first_child : next;
  if (switch_block.assertions_on != 0) upcall::assertdb_drop_block_assertions(block, false);
  block->block_kind = block_kind_none;
  // From here on block_next is the free-list link, and block_new_record hands out this record
  // first.
  block->block_next = g.block_free_list;
  g.block_free_list = block;
  return block;
}

}  // namespace lor
