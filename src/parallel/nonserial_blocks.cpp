/*
 * Keeps a set of non-serial blocks and decides from it whether a reduction fits the loops around
 * its statement. The set is a sparse map from block number to 1, made by nonserial_blocks_reset
 * and dropped by nonserial_module_init, so a reset must follow an init before blocks are added.
 * nonserial_loop_ok checks the set against the level mask that a registered source function
 * supplies, then climbs outward from the statement's block to the region's root.
 */
#include "parallel/nonserial_blocks.hpp"

#include <limits>

#include "dependence/dependence_items.hpp"
#include "dependence/index_expressions.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/sparse_assoc.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"

namespace lor {

namespace {

struct nonserial_state {
  bool initialised = false;
  sparse_assoc_type* map = nullptr;
  nonserial_reduction_source source = nullptr;
};
nonserial_state& ns() {
  static nonserial_state s;
  return s;
}

bool map_made() {
  if (ns().map != nullptr) return true;
  msg_report_p1(msg_internal_error, cs("MUST ALLOC SPARSE SET"));
  return false;
}

nonserial_reduction_facts facts_of(int32_t s) {
  return ns().source != nullptr ? ns().source(s) : nonserial_reduction_facts{};
}

// Levels are three bits apart: level 1 is bit 1, level 2 bit 4, level 10 bit 28. Levels outside 1
// to 10 answer false, which keeps the shift inside 32 bits.
bool mask_has_level(std::uint32_t mask, int32_t level) {
  return level >= 1 && level <= 10 && (mask >> (3 * level - 2) & 1u) != 0;
}

}  // namespace

void nonserial_set_reduction_source(nonserial_reduction_source source) { ns().source = source; }

void nonserial_blocks_reset() {
  if (ns().map == nullptr) sparseassoc_create(ns().map, cs("Non-serial blocks"), 5, 0, true, 0);
  else sparseassoc_clear(ns().map);
}

void nonserial_blocks_add(block_record* block) {
  if (!map_made() || block == nullptr) return;
  sparseassoc_add(block_ptr_to_num(block, true), ns().map, 1);
}

bool nonserial_blocks_contains(const block_record* block) {
  if (ns().map == nullptr || block == nullptr) return false;
  return sparseassoc_find_or_default(block_ptr_to_num(block, true), ns().map) == 1;
}

// Returns the place, counted from 1 in written order, of the subscript whose index is at this
// level; -1 for none and -10000 for more than one. For a(i,j) the first walk counts n = 2, and the
// second meets j at place 2 and then i at place 1.
int32_t nonserial_find_level(const expression_node* reference, int32_t level) {
  // The subscripts along the chain (operators 54, one each, and 43, none), outermost written last:
  // the walk from the top meets them from the last written to the first.
  int32_t n = 0;
  for (const expression_node* e = reference; e != nullptr;) {
    if (e->type_of_operation == op_subscript) ++n;
    else if (e->type_of_operation != op_member) break;
    e = e->left_node();
  }
  int32_t found = -1;
  int32_t position = n;
  for (const expression_node* e = reference; e != nullptr && position > 0;) {
    if (e->type_of_operation == op_subscript) {
      const expression_node* index = indexexpr_of_subscript(e);
      if (index != nullptr && indexexpr_valid(index) && indexexpr_level(index) == level) {
        if (found != -1) return -10000;
        found = position;
      }
      --position;
    } else if (e->type_of_operation != op_member) {
      break;
    }
    e = e->left_node();
  }
  return found;
}

bool nonserial_level_ok(int32_t s, int32_t bound) {
  const dependence_item* item = dep_item(s);
  if (item == nullptr || item->item_statement == nullptr || item->item_statement->block == nullptr) return false;
  // Depth counted from the region: with region_level 3, a block at depth 4 is at level 2.
  const int32_t level = item->item_statement->block->block_depth - dep_graph().region_level + 1;
  return level > bound;
}

bool nonserial_loop_ok(int32_t s) {
  if (!map_made()) return false;
  const nonserial_reduction_facts f = facts_of(s);
  // Every non-serial block must be a level the reduction is carried at.
  sparse_assoc_type* map = ns().map;
  // An empty set leaves ok true; a key that leads to no block fails.
  bool ok = true;
  if (sparseassoc_iter_start(map) != 0) {
    int32_t key = 0;
    while (sparseassoc_iter_next(map, key) == 1) {
      const block_record* b = block_num_to_ptr(key, true);
      if (b == nullptr || !mask_has_level(f.level_mask, b->block_depth)) ok = false;
    }
  }
  if (!ok) return false;
  const dependence_item* item = dep_item(s);
  if (item == nullptr || item->item_statement == nullptr) return false;
  const block_record* root = dep_graph().region;
  for (const block_record* b = item->item_statement->block; b != nullptr; b = b->block_outer) {
    if (b->block_kind >= block_kind_wrapped_loop && b->block_kind <= block_kind_recurrence) {
      const int32_t level = b->block_depth;
      if (mask_has_level(f.level_mask, level)) {
        // A loop that carries the reduction must not index the reference, so just -1 passes; the
        // -10000 for a repeated index refuses too.
        if (f.reference == nullptr || nonserial_find_level(f.reference, level) != -1) return false;
      } else if (!nonserial_blocks_contains(b)) {
        return false;
      }
    }
    if (b == root) break;
  }
  return nonserial_level_ok(s, 0);
}

bool nonserial_enough_trips(int32_t n, const block_record* block) {
  const int32_t t = block->block_number_word;
  const int32_t m = std::numeric_limits<int32_t>::max();
  // Asks whether t is at least 0.666 of n. For n = 100, 67 trips pass (67000 >= 66600) and 66 do
  // not. Larger values are divided first, which is coarser but cannot overflow.
  if (t < m / 1000 && n < m / 666) return t * 1000 >= n * 666;
  return t / 666 >= n / 1000;
}

bool nonserial_trip_count(const expression_node* /*reference*/, int32_t dimension, const block_record* block,
                          int32_t& count) {
  count = -1;
  if (dimension == -1) {
    if (block == nullptr || block->block_number_word < 0) return false;
    count = block->block_number_word;
    return true;
  }
  // Array extents are not read here yet: no dimension has a known count.
  return false;
}

void nonserial_module_init() {
  ns().initialised = true;
  // The map is made anew by the next reset; the old one is given back rather than left behind,
  // since every graph's reduction set-up comes here.
  sparseassoc_destroy(ns().map);
  // A null map makes the next reset create one; the reduction source stays registered, unlike
  // after nonserial_module_reset.
  ns().map = nullptr;
}
void nonserial_module_reset() { ns() = nonserial_state{}; }

}  // namespace lor
