/*
 * Caches one monotonicity class per index expression and loop, so that a later lookup need not
 * work it out again. A map leads from the expression's number to a pile allocated from a registry,
 * and the pile is searched slot by slot for the loop's block number. Storing creates the pile on
 * demand, while reading never does. Map and registry live in one module state, so initialisation
 * must come before a store can take effect.
 */
#include "dependence/atom_piles.hpp"

#include "dependence/index_expressions.hpp"
#include "foundation/sparse_assoc.hpp"
#include "foundation/thing_manager.hpp"
#include "ir/blocks.hpp"

namespace lor {

namespace {

struct atom_pile {
  int32_t classes[atom_pile_slots];
  int32_t keys[atom_pile_slots];  // loop block numbers; 0 a free slot
};

struct atompile_state {
  bool initialised = false;
  thing_id registry = nullptr;
  sparse_assoc_type* map = nullptr;
};
atompile_state st;

atom_pile* pile_of(const Index_Expression* atom, bool make) {
  // Without the map, or for an invalid expression, there is no pile; lookups then answer
  // mono_unknown and stores are dropped.
  if (st.map == nullptr || !indexexpr_valid(atom)) return nullptr;
  const int32_t key = indexexpr_number(atom);
  std::intptr_t value = 0;
  if (sparse_assoc_find(key, st.map, value)) return reinterpret_cast<atom_pile*>(value);
  if (!make) return nullptr;
  auto* pile = static_cast<atom_pile*>(thing_new(st.registry));
  for (int32_t k = 0; k < atom_pile_slots; ++k) {
    pile->classes[k] = mono_unknown;
    pile->keys[k] = 0;
  }
  sparse_assoc_add(key, st.map, reinterpret_cast<std::intptr_t>(pile));
  return pile;
}

}  // namespace

void atompile_module_init() {
  dep_free_atom_piles();
  st.registry = thing_register(cs("atom_pile_id"), static_cast<int32_t>(sizeof(atom_pile)), 100);
  sparse_assoc_create(st.map, cs("atom_handle"), 3, 0, true, 0);
  st.initialised = true;
}

bool atompile_initialised() { return st.initialised; }

void atompile_module_reset() { st = atompile_state{}; }

void dep_free_atom_piles() {
  if (st.map != nullptr) sparse_assoc_destroy(st.map);
  if (st.registry != nullptr) {
    thing_deregister(st.registry);
  }
  st = atompile_state{};
}

int32_t atompile_get(const Index_Expression* atom, const block_record* loop) {
  const atom_pile* pile = pile_of(atom, false);
  const int32_t key = block_ptr_to_num(loop, true);
  // Key 0 marks a free slot, so a loop without a positive number must not reach the search.
  if (pile == nullptr || key <= 0) return mono_unknown;
  for (int32_t k = 0; k < atom_pile_slots; ++k)
    if (pile->keys[k] == key) return pile->classes[k];
  return mono_unknown;
}

void atompile_put(const Index_Expression* atom, const block_record* loop, int32_t mono_class) {
  const int32_t key = block_ptr_to_num(loop, true);
  if (key <= 0) return;
  atom_pile* pile = pile_of(atom, true);
  if (pile == nullptr) return;
  for (int32_t k = 0; k < atom_pile_slots; ++k) {
    // Slots fill from the front and are not freed singly, so a matching key is met before the
    // first free slot and no loop gets two entries.
    if (pile->keys[k] == key || pile->keys[k] == 0) {
      pile->keys[k] = key;
      pile->classes[k] = mono_class;
      return;
    }
  }
}

}  // namespace lor
