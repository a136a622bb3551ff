// Loop cloning: groups of loops that are copies of one another (two-version loops, loops floated
// out of invariant IFs), keyed by their DO header statement. The invariance targets of loops, which
// read data flow's sets, are in ir_analysis/loop_invariance.
//
// A group is a chain of member records (previous, loop id, next); its first member also links the
// next group. The groups live in the registry "floattc.loop_cloning_id" for one unit.
#pragma once
#include <cstdint>

namespace lor {

struct statement_record;

struct loop_clone_member {
  loop_clone_member* previous = nullptr;  // nil for a group's first member
  statement_record* loop_id = nullptr;
  loop_clone_member* next = nullptr;
  loop_clone_member* next_group = nullptr;  // on a group's first member only
};

// Registers the registry and empties the group list (the per-unit reset).
void loop_cloning_pool_init();
void loop_cloning_pool_release();
// Sets the module flag; empties the group list.
void loop_cloning_module_init();
bool loop_cloning_initialised();
loop_clone_member* loop_cloning_first_group();
loop_clone_member* loop_cloning_new_member(statement_record* loop_id);
// The member with the id (groups in order, members in order); nil when none.
loop_clone_member* loop_cloning_find(const statement_record* loop_id);
// Records that b is a copy of a: b joins a's group at its end, or a new group {a, b} is appended.
void loop_cloning_add_pair(statement_record* a, statement_record* b);
// Takes the member with that loop id out of its group and frees it; an id in no group: nothing.
void loop_cloning_remove(statement_record* loop_id);

// Back to the start state, as before any initialiser ran (tests start each case clean).
void loop_cloning_module_reset();

}  // namespace lor
