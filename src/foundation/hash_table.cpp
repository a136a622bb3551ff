// Hashtable: run-long interning of (text, seed) pairs.
#include "foundation/hash_table.hpp"

#include <bit>
#include <climits>
#include <cstring>
#include <new>
#include <utility>


namespace lor {
namespace {

constexpr std::uint32_t seed_multiplier = 17033;
static_assert(sizeof(hash_slot) == 2 * heap_word_bytes, "a slot takes two words");

// The words of an entry block that are still free, and where they start; nil when there is no block.
struct carve_block {
  heap_word* next = nullptr;
  std::uint64_t free = 0;
  bool exists() const { return next != nullptr; }
};

// The link word in front of every block of the module; it points at the previous chain head.
struct block_link {
  block_link* previous;
};
static_assert(sizeof(block_link) == heap_word_bytes);

struct hash_state {
  hash_slot* slots = nullptr;
  std::uint32_t slot_count = 0;
  std::uint32_t entry_count = 0;
  std::uint32_t growths = 0;
  std::uint32_t lookups = 0;
  std::uint32_t extra_probes = 0;
  carve_block a;  // the open block with less room left
  carve_block b;
  std::uint64_t words_allocated = 0;
  block_link* chain_head = nullptr;  // link word of the latest block
};

hash_state state;

// Piece k of the text as a little-endian word, completed with zero bytes past the end.
std::uint32_t piece_at(const char* text, std::uint32_t length, std::uint32_t k) {
  std::uint32_t word = 0;
  const std::uint32_t first = 4 * k;
  for (std::uint32_t i = 0; i < 4 && first + i < length; ++i)
    word |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[first + i])) << (8 * i);
  return word;
}

// n words at heap level 0 behind one link word that chains the block to the previous head.
heap_word* hash_alloc_words(std::uint64_t n) {
  void* v = nullptr;
  heap_allocate_permanent_wide(v, (n + 1) * heap_word_bytes);
  auto* link = new (v) block_link{state.chain_head};
  state.chain_head = link;
  return reinterpret_cast<heap_word*>(link + 1);
}

hash_slot* hash_new_slots(std::uint32_t count) {
  heap_word* words = hash_alloc_words(2ull * count);
  auto* slots = reinterpret_cast<hash_slot*>(words);
  for (std::uint32_t i = 0; i < count; ++i) new (&slots[i]) hash_slot{nullptr, 0};
  return slots;
}

// Gives an old slot array back, taking its link word out of the chain first so that the chain
// never leads into freed memory.
void hash_free_slots(hash_slot* slots) {
  block_link* link = reinterpret_cast<block_link*>(slots) - 1;
  block_link** at = &state.chain_head;
  while (*at != nullptr && *at != link) at = &(*at)->previous;
  if (*at == link) *at = link->previous;
  void* v = link;
  heap_free_permanent(v);
}

heap_word* carve(carve_block& blk, std::uint64_t w) {
  heap_word* p = blk.next;
  blk.next += w;
  blk.free -= w;
  return p;
}

// A new entry block of `words` words, counted in the words allocated.
carve_block new_block(std::uint64_t words) {
  state.words_allocated += words;
  return carve_block{hash_alloc_words(words), words};
}

// w words for an entry, from the two open blocks A (less room) and B.
heap_word* hash_carve_entry_words(std::uint64_t w) {
  carve_block& a = state.a;
  carve_block& b = state.b;
  if (a.exists() && a.free >= w) {
    heap_word* p = carve(a, w);
    if (a.free < 3) {
      a = b;
      b = carve_block{};
    }
    return p;
  }
  if (b.exists() && b.free >= w) {
    heap_word* p = carve(b, w);
    if (b.free < a.free) {
      if (b.free >= 3)
        std::swap(a, b);
      else
        b = carve_block{};
    }
    return p;
  }
  if (w > hash_own_block_words) return new_block(w).next;
  if (!a.exists()) {
    if (b.exists()) {
      a = b;
      b = new_block(hash_block_words);
      return carve(b, w);
    }
    a = new_block(hash_block_words);
    return carve(a, w);
  }
  if (!b.exists()) {
    b = new_block(hash_block_words);
    return carve(b, w);
  }
  if (a.free >= 12) return new_block(w).next;
  a = b;
  b = new_block(hash_block_words);
  return carve(b, w);
}

hash_entry* hash_new_entry(const char* text, std::uint32_t length) {
  const std::uint64_t w = hash_entry_words(length);
  heap_word* p = hash_carve_entry_words(w);
  std::memset(p, 0, w * heap_word_bytes);
  auto* e = new (p) hash_entry{0, length, {}};
  if (length > 0) std::memcpy(reinterpret_cast<char*>(p) + offsetof(hash_entry, key_start), text, length);
  return e;
}

hash_slot& hash_probe(const char* text, std::uint32_t length, std::uint32_t hash) {
  ++state.lookups;
  if (state.slots == nullptr) {
    state.slots = hash_new_slots(hash_initial_slots);
    state.slot_count = hash_initial_slots;
  }
  auto same = [&](const hash_entry& e) {
    return e.length == length && (length == 0 || std::memcmp(e.key(), text, length) == 0);
  };
  return hash_probe_slots(state.slots, state.slot_count, hash, same, state.extra_probes);
}

}  // namespace

std::uint32_t hash_of_text(const char* text, std::uint32_t length, std::uint32_t seed) {
  std::uint32_t h = seed * seed_multiplier;
  const std::uint32_t pieces = length / 4 + (length % 4 != 0 ? 1 : 0);
  for (std::uint32_t k = 0; k < pieces; ++k) h = std::rotl(h, 1) ^ piece_at(text, length, k);
  return h;
}

std::uint32_t hash_seed_of_slot(const hash_slot& slot) {
  std::uint32_t h = slot.hash;
  const std::uint32_t length = slot.entry->length;
  const std::uint32_t pieces = length / 4 + (length % 4 != 0 ? 1 : 0);
  for (std::uint32_t k = pieces; k-- > 0;) h = std::rotr(h ^ piece_at(slot.entry->key(), length, k), 1);
  return h / seed_multiplier;
}

hash_entry* hash_intern(const char* text, std::uint32_t length, std::int32_t seed) {
  const std::uint32_t h = hash_of_text(text, length, static_cast<std::uint32_t>(seed));
  hash_slot& slot = hash_probe(text, length, h);
  if (slot.entry != nullptr) return slot.entry;
  slot.hash = h;
  hash_entry* e = hash_new_entry(text, length);
  slot.entry = e;
  ++state.entry_count;
  if (hash_needs_growth(state.entry_count, state.slot_count))
    hash_grow_slots(state.slots, state.slot_count, state.growths, hash_new_slots, hash_free_slots);
  return e;
}

std::uint32_t hash_key_length(const hash_entry* entry) { return entry->length; }

void hash_key_text(const hash_entry* entry, char* buffer) {
  if (entry->length > 0) std::memcpy(buffer, entry->key(), entry->length);
}

std::uint32_t hash_count_with_seed(const std::int32_t& seed) {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < state.slot_count; ++i)
    if (state.slots[i].entry != nullptr && hash_seed_of_slot(state.slots[i]) == static_cast<std::uint32_t>(seed)) ++n;
  return n;
}

void hash_statistics(std::int32_t& zero1, std::int32_t& zero2, std::int32_t& words_allocated, std::int32_t& lookups,
                     std::int32_t& probes_per_lookup) {
  auto clamp = [](std::uint64_t v) { return static_cast<std::int32_t>(v > INT32_MAX ? INT32_MAX : v); };
  zero1 = 0;
  zero2 = 0;
  words_allocated = clamp(state.words_allocated);
  lookups = clamp(state.lookups);
  probes_per_lookup = state.lookups == 0 ? 0 : clamp(state.extra_probes / state.lookups);
}

void* hash_block_chain_head() { return state.chain_head; }

std::uint32_t hash_slot_count() { return state.slot_count; }
std::uint32_t hash_entry_count() { return state.entry_count; }
std::uint32_t hash_growth_count() { return state.growths; }

void hash_forget_for_tests() { state = hash_state{}; }

}  // namespace lor
