/*
 * Holds one shared state: the per-item reduction tables, a registry of block-list records and a
 * map from replaced blocks to their replacements. The registry and the map are made on first need,
 * so a null pointer means not made yet. Recording stores single steps from old to new, and the
 * lookup chains them. Init and reset only forget the registry and map, so blockconv_release must
 * run first while they are still live.
 */
#include "ir_analysis/block_conversions.hpp"

#include "foundation/report_to_user.hpp"
#include "foundation/rtlib.hpp"
#include "foundation/sparse_assoc.hpp"
#include "foundation/thing_manager.hpp"
#include "ir/blocks.hpp"

namespace lor {
namespace {

blockconv_state state;

constexpr int32_t conversion_expected_keys = 20;

int32_t key_of(const block_record* block) { return block_ptr_to_num(block, true); }

}  // namespace

blockconv_state& blockconv() { return state; }

void blockconv_module_init() {
  state.initialised = true;
  state.tables = reduction_node_tables{};
  state.blok_records = nullptr;
  state.conversions = nullptr;
}

bool blockconv_initialised() { return state.initialised; }

void blockconv_alloc_arrays(int32_t count) {
  reduction_node_tables& t = state.tables;
  // The extra slot lets item numbers index directly: a count of 5 gives slots 0 to 5. A zero or
  // negative count still gives one slot, so allocated() holds.
  const std::size_t n = static_cast<std::size_t>(count < 0 ? 0 : count) + 1;
  t.count = count < 0 ? 0 : count;
  t.group.assign(n, 0);
  t.reduction_class.assign(n, 0);
  t.carried_levels.assign(n, 0);
  t.target_levels.assign(n, 0);
  t.refs_found.assign(n, 0);
  t.read_ref.assign(n, nullptr);
  t.write_ref.assign(n, nullptr);
  t.enclosing_blocks.assign(n, nullptr);
  if (state.blok_records == nullptr)
    state.blok_records = thing_register(cs("BLOK_RECORDS"), static_cast<int32_t>(sizeof(blok_record)), t.count);
}

blok_record* blok_record_new(block_record* block) {
  if (state.blok_records == nullptr)
    state.blok_records = thing_register(cs("BLOK_RECORDS"), static_cast<int32_t>(sizeof(blok_record)), 0);
  auto* r = static_cast<blok_record*>(thing_new(state.blok_records));
  *r = blok_record{block, nullptr, block != nullptr ? block->block_depth : 0};
  return r;
}

void blockconv_record(block_record* old_block, block_record* new_block) {
  if (state.conversions == nullptr)
    sparse_assoc_create(state.conversions, cs("BLOCK CONVERSIONS"), conversion_expected_keys, 0, true, 0);
  const int32_t key = key_of(old_block);
  std::intptr_t ignored = 0;
  if (sparse_assoc_find(key, state.conversions, ignored)) sparse_assoc_remove(key, state.conversions);
  sparse_assoc_add(key, state.conversions, reinterpret_cast<std::intptr_t>(new_block));
}

block_record* blockconv_best_known(block_record* block) {
  if (state.conversions == nullptr) return block;
  // A chain without a cycle uses each key at most once. With A to B and B to A the count is 2, so
  // the third step stops the walk.
  const int32_t bound = state.conversions->count;
  int32_t steps = 0;
  std::intptr_t value = 0;
  // A null replacement ends the walk at the last block reached.
  while (block != nullptr && sparse_assoc_find(key_of(block), state.conversions, value) && value != 0) {
    if (++steps > bound) {
      msg_report_p1(msg_internal_error, cs("block conversion cycle"));
      return block;
    }
    block = reinterpret_cast<block_record*>(value);
  }
  return block;
}

// Leaves the initialised flag unchanged, so it can be true while no tables exist.
void blockconv_release() {
  state.tables = reduction_node_tables{};
  if (state.blok_records != nullptr) thing_deregister(state.blok_records);
  state.blok_records = nullptr;
  if (state.conversions != nullptr) sparse_assoc_destroy(state.conversions);
  state.conversions = nullptr;
}

void blockconv_module_reset() {
  // The registries and maps of a test's earlier heap may be gone already: forget, do not free.
  state = blockconv_state{};
}

}  // namespace lor
