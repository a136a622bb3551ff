// Fusiongroups: the group, member, constraint and reason records.
#include "loops/fusion_groups.hpp"

#include "foundation/rtlib.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/stmtutil.hpp"

namespace lor {
namespace {

// The registries own the records and the pointers only thread lists through them. Resetting a
// registry without clearing its list heads would leave them pointing at freed records.
struct fusion_groups_state {
  bool initialised = false;
  typed_registry<ifg_group> groups;
  typed_registry<ifg_member> members;
  typed_registry<ifg_constraint> constraints;
  typed_registry<ifg_reason> reasons;
  ifg_group* first_group = nullptr;
  ifg_group* last_group = nullptr;
  ifg_member* first_member = nullptr;
  ifg_member* last_member = nullptr;
  ifg_constraint* first_constraint = nullptr;
  ifg_reason* first_reason = nullptr;
};
fusion_groups_state st;

// The record is set back to its defaults, so its links and flags start empty whatever the slot
// held.
template <class T> T* fresh(typed_registry<T>& r) {
  T* t = r.take();
  *t = T{};
  return t;
}

int32_t number_of(const ifg_member* m) { return st.members.number_of_pointer(m); }

// The pair is put in order by registry number, so (a, b) and (b, a) find the same constraint. The
// references are swapped in the caller too. With other nil nothing is swapped and the member's own
// constraint is sought.
ifg_constraint* find_constraint(ifg_member*& member, ifg_member*& other, bool make) {
  if (other == member) ir_internal_error("add_constraint");
  if (other != nullptr && number_of(other) < number_of(member)) std::swap(member, other);
  for (ifg_constraint* c = member->constraints; c != nullptr; c = c->next)
    if (c->other == other) return c;
  if (!make) return nullptr;
  ifg_constraint* c = fresh(st.constraints);
  c->owner = member;
  c->other = other;
  // The list of all constraints grows at its head, newest first, while the owner's chain below
  // grows at its tail and keeps the order of making.
  c->next_all = st.first_constraint;
  st.first_constraint = c;
  (member->constraints_tail != nullptr ? member->constraints_tail->next : member->constraints) = c;
  member->constraints_tail = c;
  return c;
}

}  // namespace

void fusion_groups_module_init() {
  if (st.initialised) return;
  st.groups.register_type(cs("IFG"), 100);
  st.members.register_type(cs("IFG_member"), 100);
  st.constraints.register_type(cs("IFG_constraint"), 100);
  st.reasons.register_type(cs("IFG_reason"), 100);
  st.initialised = true;
}

bool fusion_groups_initialised() { return st.initialised; }

void fusion_groups_reset() {
  // Runs while the members still exist. The word is cleared only if it still points to this
  // member, so a value stored there since by other code stays.
  for (ifg_member* m = st.first_member; m != nullptr; m = m->next_all)
    if (m->loop != nullptr && m->loop->scratch2 == reinterpret_cast<std::intptr_t>(m)) m->loop->scratch2 = 0;
  st.groups.reset();
  st.members.reset();
  st.constraints.reset();
  st.reasons.reset();
  st.first_group = st.last_group = nullptr;
  st.first_member = st.last_member = nullptr;
  st.first_constraint = nullptr;
  st.first_reason = nullptr;
}

void fusion_groups_release() {
  if (!st.initialised) return;
  // Trip counts already disposed by the driver are not met again here, because its reset emptied
  // the member list.
  for (ifg_member* m = st.first_member; m != nullptr; m = m->next_all) expr_dispose(m->trip);
  fusion_groups_reset();
  st.groups.deregister();
  st.members.deregister();
  st.constraints.deregister();
  st.reasons.deregister();
  st = fusion_groups_state{};
}

// Appending at the tail is relied on by fusion_group_constraints, whose walk must still meet the
// groups it creates.
ifg_group* ifg_new_group(bool active) {
  ifg_group* g = fresh(st.groups);
  g->active = active ? 1 : 0;
  (st.last_group != nullptr ? st.last_group->next : st.first_group) = g;
  st.last_group = g;
  return g;
}

ifg_member* ifg_new_member(block_record* block) {
  ifg_member* m = fresh(st.members);
  m->loop = block;
  // The first and last statements are noted as they stand now, so a later change of the block can
  // be told from the member.
  m->first = block->block_first;
  m->last = block->block_last;
  block->scratch2 = reinterpret_cast<std::intptr_t>(m);
  (st.last_member != nullptr ? st.last_member->next_all : st.first_member) = m;
  st.last_member = m;
  return m;
}

ifg_member* ifg_member_of(const block_record* block) { return reinterpret_cast<ifg_member*>(block->scratch2); }

void ifg_add_member(ifg_member* member, ifg_group* group) {
  if (member->group != nullptr) ir_internal_error("add_member");
  member->group = group;
  member->next = nullptr;
  (group->last != nullptr ? group->last->next : group->first) = member;
  group->last = member;
}

// Clears the member's next link, so a walk over the group must fetch the following member before
// removing one. A member without a group is left as it is.
void ifg_remove_member(ifg_member* member) {
  ifg_group* g = member->group;
  if (g == nullptr) return;
  ifg_member* prev = nullptr;
  for (ifg_member* m = g->first; m != nullptr; prev = m, m = m->next)
    if (m == member) {
      (prev != nullptr ? prev->next : g->first) = m->next;
      // When the only member goes, last becomes null together with first, and the next addition
      // starts the list afresh.
      if (g->last == m) g->last = prev;
      break;
    }
  member->group = nullptr;
  member->next = nullptr;
}

void ifg_move_member(ifg_member* member, ifg_group* group) {
  ifg_remove_member(member);
  ifg_add_member(member, group);
}

void ifg_add_reason(ifg_member* member, ifg_member* other, int32_t code) {
  ifg_constraint* c = find_constraint(member, other, true);
  ifg_reason* last = nullptr;
  // The search doubles as the walk to the tail: when the code is not found, last is where the new
  // reason is hooked on.
  for (ifg_reason* r = c->reasons; r != nullptr; last = r, r = r->next)
    if (r->code == code) return;
  ifg_reason* r = fresh(st.reasons);
  r->code = code;
  r->next_all = st.first_reason;
  st.first_reason = r;
  (last != nullptr ? last->next : c->reasons) = r;
}

bool ifg_has_reason(ifg_member* member, ifg_member* other, int32_t code) {
  // Asking must not create a record, hence make is false and a missing constraint simply has no
  // reasons.
  const ifg_constraint* c = find_constraint(member, other, false);
  for (const ifg_reason* r = c != nullptr ? c->reasons : nullptr; r != nullptr; r = r->next)
    if (r->code == code) return true;
  return false;
}

int32_t ifg_member_count(const ifg_group* group) {
  int32_t n = 0;
  for (const ifg_member* m = group->first; m != nullptr; m = m->next) ++n;
  return n;
}

ifg_group* ifg_first_group() { return st.first_group; }
// Steps at least once, so g must not be null; with active_only it then passes over inactive
// groups.
ifg_group* ifg_next_group(ifg_group* g, bool active_only) {
  for (g = g->next; g != nullptr && active_only && g->active == 0; g = g->next) {
  }
  return g;
}
ifg_member* ifg_first_member() { return st.first_member; }
ifg_constraint* ifg_first_constraint() { return st.first_constraint; }

void fusion_groups_module_reset() { st = fusion_groups_state{}; }

}  // namespace lor
