// Hashtable: one run-long table that interns (text, seed) pairs.
//
// Each distinct pair gets one entry that lives until the process ends and never moves, so callers
// keep entry addresses. An entry carries one caller word (pointer-sized), its key length and the
// key followed by a NUL and zero bytes up to the next word. Entries are carved from 1260-word
// blocks, two of them open at a time; the slot table starts at 127 slots and grows by half plus
// 127 whenever entries + entries / 4 exceeds its size. All memory is taken at heap level 0.
//
// The seed separates name spaces: the same text under two seeds gives two entries. A slot keeps
// the full hash, from which the seed can be computed back together with the key.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/heap.hpp"

namespace lor {

// Words here are heap words (8 bytes): entry blocks of 1260 words, own blocks above 630 words.
constexpr std::uint32_t hash_initial_slots = 127;
constexpr std::uint32_t hash_block_words = 1260;
constexpr std::uint32_t hash_own_block_words = 630;

struct hash_entry {
  std::intptr_t value;   // the caller's word; 0 when the entry is made
  std::uint32_t length;  // characters of the key
  char key_start[4];     // the key begins here and runs on past the struct, then a NUL

  const char* key() const { return reinterpret_cast<const char*>(this) + offsetof(hash_entry, key_start); }
};

// Words taken by an entry of a key of `length` characters: the header, the key and its NUL,
// rounded up to whole words.
constexpr std::uint64_t hash_entry_words(std::uint64_t length) {
  return (offsetof(hash_entry, key_start) + length + 1 + heap_word_bytes - 1) / heap_word_bytes;
}

// A slot of an open-addressing table of interned records: the record (nil for an empty slot) and
// the full 32-bit hash of its key. The name tables use the same slots and growth rule.
template <class E> struct hash_slot_of {
  E* entry;
  std::uint32_t hash;
};
using hash_slot = hash_slot_of<hash_entry>;

// Rotate-xor hash over the text taken in 4-byte little-endian pieces (a short last piece is
// completed with zero bytes), starting from seed x 17033; an empty text gives seed x 17033.
std::uint32_t hash_of_text(const char* text, std::uint32_t length, std::uint32_t seed);

// The seed that the slot's hash was made with: the hash undone over the key, divided by 17033.
std::uint32_t hash_seed_of_slot(const hash_slot& slot);

// Slot count after growing a table of `count` slots.
constexpr std::uint32_t hash_grown_count(std::uint32_t count) { return count + count / 2 + 127; }

// True when a table of `count` slots with `entries` entries must grow.
constexpr bool hash_needs_growth(std::uint32_t entries, std::uint32_t count) {
  return entries + entries / 4 > count;
}

// The slot for a key: start at hash mod count and step upward with wrap until a slot is empty or
// holds the same hash and an entry that `same` accepts; every step counts one extra probe.
template <class E, class Same>
hash_slot_of<E>& hash_probe_slots(hash_slot_of<E>* slots, std::uint32_t count, std::uint32_t hash, Same same,
                                  std::uint32_t& extra_probes) {
  std::uint32_t i = hash % count;
  while (slots[i].entry != nullptr && !(slots[i].hash == hash && same(*slots[i].entry))) {
    ++extra_probes;
    i = i + 1 == count ? 0 : i + 1;
  }
  return slots[i];
}

// Moves every occupied old slot, from the last to the first, to the first empty new slot at or
// above its hash mod the new count, with wrap. The new slots must be empty.
template <class E>
void hash_move_slots(const hash_slot_of<E>* old_slots, std::uint32_t old_count, hash_slot_of<E>* new_slots,
                     std::uint32_t new_count) {
  for (std::uint32_t k = old_count; k-- > 0;) {
    if (old_slots[k].entry == nullptr) continue;
    std::uint32_t i = old_slots[k].hash % new_count;
    while (new_slots[i].entry != nullptr) i = i + 1 == new_count ? 0 : i + 1;
    new_slots[i] = old_slots[k];
  }
}

// Grows a table to hash_grown_count slots, counting a growth: the new slots come from make_slots
// (empty), the occupied old ones move over (hash_move_slots), the old array goes to free_slots.
template <class E, class Make, class Free>
void hash_grow_slots(hash_slot_of<E>*& slots, std::uint32_t& count, std::uint32_t& growths, Make make_slots,
                     Free free_slots) {
  const std::uint32_t new_count = hash_grown_count(count);
  ++growths;
  hash_slot_of<E>* fresh = make_slots(new_count);
  hash_move_slots(slots, count, fresh, new_count);
  free_slots(slots);
  slots = fresh;
  count = new_count;
}

// The entry of (text, seed), made (value 0) when absent.
hash_entry* hash_intern(const char* text, std::uint32_t length, std::int32_t seed);
inline hash_entry* hash_insert(const char* text, const std::uint32_t& length, const std::int32_t& seed) {
  return hash_intern(text, length, seed);
}

std::uint32_t hash_key_length(const hash_entry* entry);
// Copies the key's characters, without the NUL, into the buffer (of at least the key's length).
void hash_key_text(const hash_entry* entry, char* buffer);

// Number of entries whose hash was made with the seed; 0 before the first use.
std::uint32_t hash_count_with_seed(const std::int32_t& seed);

// 0, 0, the words of entry blocks allocated, the lookups, and the extra probes per lookup
// (integer division; 0 without lookups).
void hash_statistics(std::int32_t& zero1, std::int32_t& zero2, std::int32_t& words_allocated, std::int32_t& lookups,
                     std::int32_t& probes_per_lookup);

// The link word that heads the chain of all the module's blocks (the latest block allocated;
// each block's link word points at the previous one's); nil before the first use.
void* hash_block_chain_head();

// Test and statistics view of the table.
std::uint32_t hash_slot_count();
std::uint32_t hash_entry_count();
std::uint32_t hash_growth_count();

// Forgets the table, so that a test starts clean. Its blocks stay where they are on the heap
// (the heap itself is put back by heap_init between tests).
void hash_forget_for_tests();

}  // namespace lor
