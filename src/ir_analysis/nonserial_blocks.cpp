/*
 * Keeps a set of blocks marked non-serial and decides whether a reduction statement fits the loops
 * around it. nonserial_loop_ok compares the set with the level mask and reference supplied by the
 * registered source, using nonserial_find_level to see which subscript varies at a level. Two
 * further functions derive a trip count from a block or an array dimension and compare trip
 * counts. The set lives in a sparse map in static state; after nonserial_module_init,
 * nonserial_blocks_reset must run before blocks are added or a loop is tested.
 */
#include "ir_analysis/nonserial_blocks.hpp"

#include <limits>
#include <vector>

#include "dependence/dependence_items.hpp"
#include "dependence/index_expressions.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/sparse_assoc.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"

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

// Guards the calls that cannot work without the map; nonserial_blocks_contains skips it and
// quietly answers no.
bool map_made() {
  if (ns().map != nullptr) return true;
  msg_report_p1(msg_internal_error, cs("MUST ALLOC SPARSE SET"));
  return false;
}

// With no source registered the facts are default ones, so callers need no null test of their own.
nonserial_reduction_facts facts_of(int32_t s) {
  return ns().source != nullptr ? ns().source(s) : nonserial_reduction_facts{};
}

// Each level owns three bits and the one tested is 3 * level - 2: bit 1 for level 1, bit 7 for
// level 3, bit 28 for level 10. The range test comes first because level 0 would give a negative
// shift.
bool mask_has_level(std::uint32_t mask, int32_t level) {
  return level >= 1 && level <= 10 && (mask >> (3 * level - 2) & 1u) != 0;
}

}  // namespace

void nonserial_set_reduction_source(nonserial_reduction_source source) { ns().source = source; }

// The map is created once and then only emptied, so repeated resets reuse it.
void nonserial_blocks_reset() {
  if (ns().map == nullptr) sparse_assoc_create(ns().map, cs("Non-serial blocks"), 5, 0, true, 0);
  else sparse_assoc_clear(ns().map);
}

void nonserial_blocks_add(block_record* block) {
  if (!map_made() || block == nullptr) return;
  sparse_assoc_add(block_ptr_to_num(block, true), ns().map, 1);
}

bool nonserial_blocks_contains(const block_record* block) {
  if (ns().map == nullptr || block == nullptr) return false;
  return sparse_assoc_find_or_default(block_ptr_to_num(block, true), ns().map) == 1;
}

// Returns the 1-based subscript position whose index has the given level, -1 if there is none and
// -10000 if several do. For A(i,j,k) the level of j gives 2; for A(i,i) the level of i gives
// -10000.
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

// The depth is taken relative to the region: with region level 2 and a block at depth 4 the level
// is 3, which passes a bound of 2 but not one of 3.
bool nonserial_level_ok(int32_t s, int32_t bound) {
  const dependence_item* item = dep_item(s);
  if (item == nullptr || item->item_statement == nullptr || item->item_statement->block == nullptr) return false;
  const int32_t level = item->item_statement->block->block_depth - dep_graph().region_level + 1;
  return level > bound;
}

// Two conditions are checked in turn: each block in the set must lie at a level in the mask, then
// each loop around the statement must be accounted for. An empty set passes the first.
bool nonserial_loop_ok(int32_t s) {
  if (!map_made()) return false;
  const nonserial_reduction_facts f = facts_of(s);
  // Every non-serial block must be a level the reduction is carried at.
  sparse_assoc_type* map = ns().map;
  bool ok = true;
  if (sparse_assoc_iter_start(map) != 0) {
    int32_t key = 0;
    while (sparse_assoc_iter_next(map, key) == 1) {
      const block_record* b = block_num_to_ptr(key, true);
      if (b == nullptr || !mask_has_level(f.level_mask, b->block_depth)) ok = false;
    }
  }
  if (!ok) return false;
  const dependence_item* item = dep_item(s);
  if (item == nullptr || item->item_statement == nullptr) return false;
  const block_record* root = dep_graph().region;
  for (const block_record* b = item->item_statement->block; b != nullptr; b = b->block_outer) {
    // Tests a span of kinds, so it depends on the loop kinds lying between these two constants in
    // numeric order.
    if (b->block_kind >= block_kind_wrapped_loop && b->block_kind <= block_kind_recurrence) {
      const int32_t level = b->block_depth;
      // At a level in the mask the reference must be known and no subscript may vary with the
      // loop, so both a position and the -10000 answer are refused. A loop at another level must
      // be in the set.
      if (mask_has_level(f.level_mask, level)) {
        if (f.reference == nullptr || nonserial_find_level(f.reference, level) != -1) return false;
      } else if (!nonserial_blocks_contains(b)) {
        return false;
      }
    }
    // Tested last so that the region's own block is checked before the walk stops.
    if (b == root) break;
  }
  return nonserial_level_ok(s, 0);
}

// Asks whether the block has at least 0.666 times n trips. For n = 100, 67 trips pass (67000
// against 66600) and 66 fail.
bool nonserial_enough_trips(int32_t n, const block_record* block) {
  const int32_t t = block->block_number_word;
  const int32_t m = std::numeric_limits<int32_t>::max();
  if (t < m / 1000 && n < m / 666) return t * 1000 >= n * 666;
  // Dividing first avoids overflow for large counts at the cost of some precision: 3000000 trips
  // against 4000000 compare as 4504 and 4000.
  return t / 666 >= n / 1000;
}

namespace {

// The value of a bound symbol when it is a known constant.
bool bound_value(int32_t symbol, int32_t& value) {
  // On failure value is left as it was, so a caller's default survives.
  if (symbol <= 0 || symbol > sym_count()) return false;
  const symbol_record* r = sym_fetch(symbol);
  if ((r->flags & flag_value_known) != 0) {
    value = r->value;
    return true;
  }
  if ((r->flags & flag_value_is_expression) != 0 && r->value_expr != nullptr &&
      r->value_expr->type_of_operation == op_constant) {
    value = r->value_expr->left_value();
    return true;
  }
  return false;
}

// The array a reference reads or writes: down subscripts and members to the variable.
int32_t array_of(const expression_node* e) {
  while (e != nullptr && (e->type_of_operation == op_subscript || e->type_of_operation == op_member))
    e = e->left_node();
  return e != nullptr && op_is_reference(e->type_of_operation) ? e->right_value() : 0;
}

}  // namespace

// Dimension -1 asks for the block's own trip count, where a negative word means unknown; other
// values ask for the extent of that array dimension. Bounds 0 and 9 give 10.
bool nonserial_trip_count(const expression_node* reference, int32_t dimension, const block_record* block,
                          int32_t& count) {
  count = -1;
  if (dimension == -1) {
    if (block == nullptr || block->block_number_word < 0) return false;
    count = block->block_number_word;
    return true;
  }
  const int32_t array = array_of(reference);
  if (array <= 0 || array > sym_count() || dimension < 1) return false;
  const symbol_record* r = sym_fetch(array);
  // An assumed-size last dimension has no extent; nor has a dimension the array lacks.
  if ((r->flags2 & flags2_assumed_size) != 0 && r->rank == dimension) return false;
  if (r->rank < dimension) return false;
  std::vector<bound_pair> pairs(static_cast<std::size_t>(r->rank));
  bound_pair_list list{r->rank, pairs.data()};
  int32_t rank = 0;
  sym_get_bounds(array, list, rank);
  const bound_pair& b = pairs[static_cast<std::size_t>(dimension - 1)];
  int32_t lower = 1;
  int32_t upper = 0;
  // A lower bound symbol of 0 means none was given, and the default of 1 stands.
  if (b.lower != 0 && !bound_value(b.lower, lower)) return false;
  if (!bound_value(b.upper, upper)) return false;
  // Worked out in 64 bits because bounds such as -2000000000 and 2000000000 give 4000000001, which
  // the next test then refuses.
  const int64_t extent = static_cast<int64_t>(upper) - lower + 1;
  if (extent < std::numeric_limits<int32_t>::min() || extent > std::numeric_limits<int32_t>::max()) return false;
  count = static_cast<int32_t>(extent);
  return true;
}

// The registered reduction source stays in place; only the map is given up.
void nonserial_module_init() {
  ns().initialised = true;
  // The map is made anew by the next reset; the old one is given back rather than left behind,
  // since every graph's reduction set-up comes here.
  sparse_assoc_destroy(ns().map);
  ns().map = nullptr;
}
// This also forgets the reduction source, so facts_of returns default facts until one is set
// again.
void nonserial_module_reset() { ns() = nonserial_state{}; }

}  // namespace lor
