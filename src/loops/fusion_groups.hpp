// Fusiongroups: the records of the fusion-group driver (fusion_group_driver.hpp): groups of
// loops to fuse, their members, the constraints between two members (or on one member alone) and
// the reason codes of each constraint. Four thing registries hold them, reset after every sweep.
// A loop block points to its member through its scratch2 word (scratch1 belongs to the fusion
// pass).
#pragma once
#include <cstdint>

#include "foundation/thing_manager.hpp"

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;
struct ifg_member;

struct ifg_reason {
  ifg_reason* next_all = nullptr;
  ifg_reason* next = nullptr;  // of the same constraint
  int32_t code = 0;
  int32_t unused = 0;
};

struct ifg_constraint {
  ifg_constraint* next_all = nullptr;
  ifg_constraint* next = nullptr;  // of the same owner
  ifg_member* owner = nullptr;
  ifg_member* other = nullptr;     // nil for the owner's own reasons
  ifg_reason* reasons = nullptr;
};

// Member flag bits.
constexpr std::uint32_t ifg_reversible = 0x1;
constexpr std::uint32_t ifg_reversed = 0x2;
constexpr std::uint32_t ifg_up_use = 0x4;
constexpr std::uint32_t ifg_down_use = 0x8;
constexpr std::uint32_t ifg_saved_fuse = 0x10;

struct ifg_group;
struct ifg_member {
  block_record* loop = nullptr;
  ifg_constraint* constraints = nullptr;
  statement_record* first = nullptr;
  std::uint32_t flags = 0;
  int32_t shift1 = 0;  // the first and second alignment shifts
  ifg_group* group = nullptr;
  statement_record* guard_if = nullptr;
  ifg_constraint* constraints_tail = nullptr;
  statement_record* last = nullptr;
  ifg_member* next_all = nullptr;
  ifg_member* next = nullptr;  // of its group
  expression_node* trip = nullptr;
  int32_t shift2 = 0;
  int32_t unused = 0;
};

struct ifg_group {
  ifg_group* next = nullptr;
  ifg_member* first = nullptr;
  ifg_member* last = nullptr;
  std::uint8_t active = 0;
  std::uint8_t unused[7] = {};
};

void fusion_groups_module_init();
bool fusion_groups_initialised();
// Frees every record (the trip-count expressions stay with their owners); the registries stay.
void fusion_groups_reset();
// Disposes every member's trip count and deregisters the registries.
void fusion_groups_release();

ifg_group* ifg_new_group(bool active);
ifg_member* ifg_new_member(block_record* block);
// The member of a loop block (its scratch2 word), nil without one.
ifg_member* ifg_member_of(const block_record* block);
// A member already in a group is the internal error "add_member".
void ifg_add_member(ifg_member* member, ifg_group* group);
void ifg_remove_member(ifg_member* member);
void ifg_move_member(ifg_member* member, ifg_group* group);
// Records the code once on the pair's single constraint (the owner is the member made first);
// other nil: a reason of the member alone. other == member is the internal error "add_constraint".
void ifg_add_reason(ifg_member* member, ifg_member* other, int32_t code);
// Whether the pair (or the member alone) carries the code.
bool ifg_has_reason(ifg_member* member, ifg_member* other, int32_t code);
int32_t ifg_member_count(const ifg_group* group);

// Iteration: the groups (all, or active ones only), every member, every constraint.
ifg_group* ifg_first_group();
ifg_group* ifg_next_group(ifg_group* g, bool active_only);
ifg_member* ifg_first_member();
ifg_constraint* ifg_first_constraint();

// Back to the start state (tests start each case clean).
void fusion_groups_module_reset();

}  // namespace lor
