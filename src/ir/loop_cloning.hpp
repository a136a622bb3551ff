// Loopcloning: groups of loops that are copies of one another (two-version loops, loops floated
// out of invariant IFs), keyed by their DO header statement, and the invariance targets of loops.
//
// A group is a chain of member records (previous, loop id, next); its first member also links the
// next group. The groups live in the registry "floattc.loop_cloning_id" for one unit.
//
// A loop's invariance target, stored in its related_block, is the loop itself or the outermost
// enclosing block of the walked region (enclosing blocks of kinds 1 to 8) over which the loop's
// initial value, limit and step are defined by none of that block's statements, as data flow's
// sets of defining statements tell.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

struct loop_clone_member {
  loop_clone_member* previous = nullptr;  // nil for a group's first member
  statement_record* loop_id = nullptr;
  loop_clone_member* next = nullptr;
  loop_clone_member* next_group = nullptr;  // on a group's first member only
};

// Registers the registry and empties the group list (the per-unit reset).
void loopclone_pool_init();
void loopclone_pool_release();
// Sets the module flag; empties the group list and the invariance module words.
void loopclone_module_init();
bool loopclone_initialised();
loop_clone_member* loopclone_first_group();
loop_clone_member* loopclone_new_member(statement_record* loop_id);
// The member with the id (groups in order, members in order); nil when none.
loop_clone_member* loopclone_find(const statement_record* loop_id);
// Records that b is a copy of a: b joins a's group at its end, or a new group {a, b} is appended.
void loopclone_add_pair(statement_record* a, statement_record* b);
// Takes the member with that loop id out of its group and frees it; an id in no group: nothing.
void loopclone_remove(statement_record* loop_id);

// Computes the invariance targets of the loops of the region at b (nil: the whole unit).
void loop_invariance_targets(block_record* b);
void loop_invariance_walk(block_record* first);
void loop_invariance_target_of(block_record* loop);
// Whether none of the three is defined by a statement of the block.
bool loop_bounds_invariant_in(const block_record* block, const expression_node* limit,
                              const expression_node* initial, const expression_node* step);
// Whether the expression uses a value defined by a statement of the set (or a placeholder of the
// block itself).
bool expr_defined_in_set(const expression_node* e, const block_record* block, const std::uint32_t* set);

}  // namespace lor
