// Sparseassoc: maps from 32-bit integer keys (thing numbers, symbol numbers) to pointer-sized
// values, as open-addressing tables with linear probing downward.
//
// A map either keeps the caller's values, or owns one item per key, taken from a thing registry
// of its own, and hands out the item's address as the value. Tables grow to 2 x size + 1 slots
// (always odd) when the count reaches 80 % of the size; removal moves entries back instead of
// leaving markers; iteration follows the slot order, which depends only on the keys added.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"
#include "foundation/thing_manager.hpp"

namespace lor {

constexpr int32_t sparse_assoc_name_length = 20;
constexpr int32_t sparse_assoc_max_slots = 9999999;
constexpr int32_t sparse_assoc_empty_home = -1;

struct sparse_assoc_slot {
  int32_t home;          // the key's home slot; -1 marks an empty slot
  int32_t key;
  std::intptr_t value;   // the caller's value, or the address of the key's item
};

// The map header, a thing of the registry "sparse_assoc_type".
struct sparse_assoc_type {
  fixed_string<sparse_assoc_name_length> name;
  thing_id item_registry = nullptr;  // the registry of the map's items; nil when the caller supplies values
  std::intptr_t default_value = 0;   // for a missing key, a conflicting value, and the end of an iteration
  int32_t count = 0;                 // keys mapped
  int32_t size = 0;                  // slots; always odd and at least 3
  int32_t limit = 0;                 // the count at which the table grows: size x 80 / 100
  sparse_assoc_slot* table = nullptr;
  int32_t iteration_index = -1;      // next slot an iteration looks at; -1 when none runs
  sparse_assoc_type* chain_link = nullptr;
};

// Creates an empty map into the variable. Reports "confusing parms: size<=0&!useritems" and
// "confusing parms: useritems&size<>0" for inconsistent item sizes.
void sparse_assoc_create(sparse_assoc_type*& map, counted_string name, int32_t expected_keys, int32_t item_bytes,
                        bool useritems, std::intptr_t default_value);
// Unlinks a map of the chain, gives back its items, table and header, and sets the variable to nil;
// a map not in the chain is left alone.
void sparse_assoc_destroy(sparse_assoc_type*& map);

// Adds the key and returns its value or item. For a key already mapped the slot is kept: a map with
// caller values returns the stored value when it equals the given one, else the default; a map
// with items returns the existing item. With must_be_new a mapped key reports "key already mapped".
std::intptr_t sparse_assoc_real_add(int32_t key, sparse_assoc_type* map, std::intptr_t value, bool must_be_new);
std::intptr_t sparse_assoc_add(int32_t key, sparse_assoc_type* map, std::intptr_t value);
std::intptr_t sparse_assoc_add_new(int32_t key, sparse_assoc_type* map, std::intptr_t value);

// Whether the key is mapped; its value or item into the variable when it is.
bool sparse_assoc_find(int32_t key, const sparse_assoc_type* map, std::intptr_t& value);
// The key's value or item; a missing key reports "internal: missing mapping".
std::intptr_t sparse_assoc_find_required(int32_t key, const sparse_assoc_type* map);
// The key's value or item, or the map's default.
std::intptr_t sparse_assoc_find_or_default(int32_t key, const sparse_assoc_type* map);

// Removes the key when it is mapped (its item goes back to the item registry).
void sparse_assoc_remove(int32_t key, sparse_assoc_type* map);
// Removes every key; size and table stay.
void sparse_assoc_clear(sparse_assoc_type* map);

// Slot-order iteration: start returns the count; next gives the next mapped slot's key into the
// variable and its value as result, and at the end the default (the variable is not touched).
int32_t sparse_assoc_iter_start(sparse_assoc_type* map);
std::intptr_t sparse_assoc_iter_next(sparse_assoc_type* map, int32_t& key);

// The home slot of a key in a table of size slots: |key x 17033| mod size, where the product wraps
// in signed 32 bits. The magnitude is taken in unsigned arithmetic, so the one product whose
// absolute value a signed word cannot hold (-2^31, from key -2^31) has the home 2^31 mod size
// instead of a negative one; every other key keeps the home of the signed formula.
inline int32_t sparse_assoc_home(int32_t key, int32_t size) {
  const std::uint32_t product = static_cast<std::uint32_t>(key) * 17033u;  // the wrapped signed product
  const std::uint32_t magnitude = (product & 0x80000000u) != 0 ? 0u - product : product;
  return static_cast<int32_t>(magnitude % static_cast<std::uint32_t>(size));
}

// Registers "sparse_assoc_type" and empties the chain; runs right after the pools' initialiser.
void sparse_assoc_module_init();
// Back to the start state, before sparse_assoc_module_init (tests start clean); the memory goes with
// the heap's.
void sparse_assoc_module_reset();

}  // namespace lor
