// Loopcloning: loop clone groups.
#include "ir/loop_cloning.hpp"

#include "foundation/thing_manager.hpp"

namespace lor {
namespace {

// The group list is either empty, with both pointers null, or runs from first_group to last_group
// through next_group of each group's first member.
struct loopcloning_state {
  bool initialised = false;
  typed_registry<loop_clone_member> registry;
  loop_clone_member* first_group = nullptr;
  loop_clone_member* last_group = nullptr;
};
loopcloning_state state;

}  // namespace

// The list pointers are cleared without walking the old groups, so member pointers kept from
// before must not be used afterwards.
void loop_cloning_pool_init() {
  state.registry.register_type(cs("floattc.loop_cloning_id"), 100);
  state.first_group = state.last_group = nullptr;
}

void loop_cloning_pool_release() {
  if (state.registry.id() != nullptr) state.registry.deregister();
  state.first_group = state.last_group = nullptr;
}

void loop_cloning_module_init() {
  state.initialised = true;
  state.first_group = state.last_group = nullptr;
}

bool loop_cloning_initialised() { return state.initialised; }
loop_clone_member* loop_cloning_first_group() { return state.first_group; }

// The whole record is overwritten, so nothing from earlier use of the storage survives. The new
// member belongs to no group until the caller links it.
loop_clone_member* loop_cloning_new_member(statement_record* loop_id) {
  loop_clone_member* m = state.registry.take();
  *m = loop_clone_member{nullptr, loop_id, nullptr, nullptr};
  return m;
}

loop_clone_member* loop_cloning_find(const statement_record* loop_id) {
  for (loop_clone_member* g = state.first_group; g != nullptr; g = g->next_group)
    for (loop_clone_member* m = g; m != nullptr; m = m->next)
      if (m->loop_id == loop_id) return m;
  return nullptr;
}

// Copies of copies end up in one group: the pairs (1,2) and (2,3) give the group 1, 2, 3, because
// 2 is found as a member and 3 goes to that chain's end.
void loop_cloning_add_pair(statement_record* a, statement_record* b) {
  if (loop_clone_member* m = loop_cloning_find(a)) {
    while (m->next != nullptr) m = m->next;
    loop_clone_member* n = loop_cloning_new_member(b);
    n->previous = m;
    m->next = n;
    return;
  }
  loop_clone_member* head = loop_cloning_new_member(a);
  loop_clone_member* second = loop_cloning_new_member(b);
  head->next = second;
  second->previous = head;
  if (state.last_group == nullptr)
    state.first_group = head;
  else
    state.last_group->next_group = head;
  state.last_group = head;
}

// The search keeps the group before the match, because groups are linked one way only and removing
// a first member must repair that link.
void loop_cloning_remove(statement_record* loop_id) {
  if (state.registry.id() == nullptr) return;
  loop_clone_member* before = nullptr;  // the group before m's group
  loop_clone_member* group = nullptr;
  loop_clone_member* m = nullptr;
  for (loop_clone_member* g = state.first_group; g != nullptr && m == nullptr; g = g->next_group) {
    for (loop_clone_member* x = g; x != nullptr; x = x->next) {
      if (x->loop_id == loop_id) {
        m = x;
        group = g;
        break;
      }
    }
    if (m == nullptr) before = g;
  }
  if (m == nullptr) return;
  // A later member carries no group link, so joining its neighbours is enough.
  if (m->previous != nullptr) {
    m->previous->next = m->next;
    if (m->next != nullptr) m->next->previous = m->previous;
  } else {
    // Removing the first member promotes the second, which takes over the link to the next group.
    // The group {1,2} without 1 stays in the list as {2}; a group of one disappears and its
    // neighbours are joined.
    loop_clone_member* x = m->next;
    loop_clone_member* after = group->next_group;
    loop_clone_member* replacement = after;
    if (x != nullptr) {
      x->previous = nullptr;
      x->next_group = after;
      replacement = x;
    }
    if (before == nullptr)
      state.first_group = replacement;
    else
      before->next_group = replacement;
    // When the last group disappears, the one before it becomes last, or null if the list is now
    // empty, which loop_cloning_add_pair relies on to start a new list.
    if (state.last_group == group) state.last_group = x != nullptr ? x : before;
  }
  *m = loop_clone_member{};
  state.registry.free(m);
}

void loop_cloning_module_reset() { state = loopcloning_state{}; }

}  // namespace lor
