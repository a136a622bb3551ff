// Thingmanager: registries of fixed-size records ("things") kept in chunks at heap level 0.
//
// A module registers a thing type once (name, element size, things per chunk) and holds the
// registry id. Things are numbered from 1 in chunk order; the number is a record's identity and
// converts to its address in one step through the quick index (blocks of 100 chunk addresses).
// Freed things go on a free list and are handed out again before fresh ones; a reset gives every
// thing back but keeps the first chunk, so numbers 1, 2, ... come back in order.
//
// A registry word is 8 bytes on this host, so every thing is pointer-aligned and a free thing's
// first word can hold the free-list link: element words = (element bytes + 7) / 8, at least 1.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t thing_word_bytes = 8;
constexpr int32_t thing_name_length = 20;
constexpr int32_t thing_default_per_chunk = 100;
constexpr int32_t thing_index_entries = 100;  // chunk addresses per quick-index block

// A chunk: this header, then per chunk x element words of things.
struct thing_chunk {
  thing_chunk* next_chunk;
  int32_t first_number;  // number of the chunk's first thing
  int32_t last_number;   // first number + per chunk - 1
  int32_t next_fresh;    // first thing not yet handed out; last number + 1 when the chunk is full
  int32_t unused;
  std::byte* things() { return reinterpret_cast<std::byte*>(this + 1); }
};
static_assert(sizeof(thing_chunk) % thing_word_bytes == 0);
constexpr int32_t thing_chunk_header_words = sizeof(thing_chunk) / thing_word_bytes;

// A block of the quick index; the blocks of a registry list all its chunks in order.
struct thing_quick_index {
  thing_quick_index* next_block;
  int32_t first_number;  // first number of the first chunk entered
  int32_t last_number;   // last number of the last chunk entered
  int32_t count;         // 0 to 100
  thing_chunk* chunks[thing_index_entries];
};

// One record per thing type; its address is the registry id that callers hold.
struct thing_registry {
  thing_registry* chain_link = nullptr;
  thing_registry* id = nullptr;
  bool active = false;
  int32_t element_words = 0;
  int32_t per_chunk = 0;
  int32_t chunk_words = 0;
  int32_t free_count = 0;
  void* free_head = nullptr;
  void* free_tail = nullptr;
  int32_t chunk_count = 0;
  thing_chunk* first_chunk = nullptr;
  thing_chunk* last_chunk = nullptr;
  thing_quick_index* quick_index = nullptr;  // nil until the first conversion either way
  fixed_string<thing_name_length> name;
  // The quick-index blocks by position (block k holds chunks 100k+1 .. 100k+100), so that a number
  // reaches its chunk without walking the blocks; kept beside the block list while it exists.
  thing_quick_index** index_blocks = nullptr;
  int32_t index_block_count = 0;
  int32_t index_block_capacity = 0;
  // The chunk that held the latest address converted to a number.
  thing_chunk* last_hit = nullptr;
  // The chunks in address order, for a binary search from an address to its chunk; kept beside
  // the quick index while it exists (the storage stays until the registry goes).
  thing_chunk** chunks_by_address = nullptr;
  int32_t by_address_count = 0;
  int32_t by_address_capacity = 0;

  int32_t element_bytes() const { return element_words * thing_word_bytes; }
};
using thing_id = thing_registry*;

// Walks a registry chunk by chunk: the next chunk to visit, the registry, the element size in bytes.
struct thing_iterator {
  thing_chunk* next_chunk = nullptr;
  thing_id id = nullptr;
  int32_t element_bytes = 0;
};

int32_t thing_words_of_bytes(int32_t bytes);

// Registers a thing type; per chunk 0 or less means 100. Reports "Unable to register thing".
thing_id thing_register(counted_string name, int32_t element_bytes, int32_t per_chunk);
bool thing_register_core(counted_string name, int32_t element_bytes, int32_t per_chunk, thing_id& id);

// The registered thing type of that name (compared as the registry stores names: the first 20
// characters, blank-padded), the latest registered when several share it; nil when none is.
thing_id thing_find_registry(counted_string name);

// A thing from the registry, not cleared. Reports "Unable to allocate a new thing".
void* thing_new(thing_id id);
bool thing_take(thing_id id, void*& var);
// Puts the thing at the head of the free list and sets the variable to nil (a nil variable is ignored).
void thing_free(thing_id id, void*& var);

// Gives every thing back, keeping the first chunk; returns the number of things that were in use.
int32_t thing_reset(thing_id id);
// Frees all chunks and index blocks, removes the registry and sets the variable to nil.
void thing_deregister(thing_id& id);

// Address of thing `number`. A number without storage (below 1, or beyond the last chunk) gives nil
// when missing_allowed, else the report "thing_number has no storage assigned" ends the run.
void* thing_pointer_of_number_slow(thing_id id, int32_t number, bool missing_allowed);
inline void* thing_pointer_of_number(thing_id id, int32_t number, bool missing_allowed) {
  if (id->quick_index != nullptr && number >= 1) {
    const std::uint32_t offset = static_cast<std::uint32_t>(number) - 1u;
    const std::uint32_t per_chunk = static_cast<std::uint32_t>(id->per_chunk);
    const std::uint32_t chunk = offset / per_chunk;
    if (chunk < static_cast<std::uint32_t>(id->chunk_count)) {
      thing_chunk* c = id->index_blocks[chunk / thing_index_entries]->chunks[chunk % thing_index_entries];
      return c->things() + static_cast<std::size_t>(offset - chunk * per_chunk) *
                               static_cast<std::size_t>(id->element_bytes());
    }
  }
  return thing_pointer_of_number_slow(id, number, missing_allowed);
}

// Number of the thing at the address, 0 when no chunk of the registry holds it. An address inside
// a thing gives that thing's number, except inside the last thing of a chunk past its first byte.
int32_t thing_number_of_pointer(thing_id id, const void* address);
// The same, but 0 reports "thing_pointer has no storage assigned" and stops the run
// (the missing-return report names it "Thingmanager_thingpoint5b7yn").
int32_t thing_number_of_pointer_checked(thing_id id, const void* address);
bool thing_pointer_is_valid(thing_id id, const void* address);

// Per-chunk iteration. Starting over a registry that holds freed things reports
// "iterator over freed things". thing_iter_next gives each chunk's first thing and how many of its
// things were handed out; at the end nil and 0. The element size is stored in both cases.
void thing_iter_start(thing_id id, thing_iterator& it);
void thing_iter_next(thing_iterator& it, void*& first, int32_t& count, int32_t& element_bytes);

// Nothing while the checking switch is off (it always is: only the module initialiser touches it).
void thing_check_id(thing_id id);

// Sets up the module: the static record of "Thing Registry" heads an empty chain, and
// "Thing Quick_Index" is registered. Runs first of all storage managers; tests run it to start clean.
void thing_module_init();

// Typed face of a registry whose things are records of type T. The record must fill whole registry
// words (pad it with alignas(8) if needed), so that a chunk's things form a plain array of T.
template <class T> class typed_registry {
  static_assert(alignof(T) <= thing_word_bytes && sizeof(T) % thing_word_bytes == 0,
                "a registry record fills whole 8-byte words");

 public:
  typed_registry() = default;
  explicit typed_registry(thing_id id) : id_(id) {}

  void register_type(counted_string name, int32_t per_chunk) {
    id_ = thing_register(name, static_cast<int32_t>(sizeof(T)), per_chunk);
  }
  thing_id id() const { return id_; }

  T* take() { return static_cast<T*>(thing_new(id_)); }
  void free(T*& thing) {
    void* v = thing;
    thing_free(id_, v);
    thing = nullptr;
  }
  int32_t reset() { return thing_reset(id_); }
  void deregister() { thing_deregister(id_); }

  T* pointer_of_number(int32_t number, bool missing_allowed) const {
    return static_cast<T*>(thing_pointer_of_number(id_, number, missing_allowed));
  }
  int32_t number_of_pointer(const T* thing) const { return thing_number_of_pointer(id_, thing); }
  int32_t number_of_pointer_checked(const T* thing) const { return thing_number_of_pointer_checked(id_, thing); }
  bool pointer_is_valid(const T* thing) const { return thing_pointer_is_valid(id_, thing); }

  void iter_start(thing_iterator& it) const { thing_iter_start(id_, it); }
  // The next chunk's things handed out so far: first[0 .. count-1]; nil and 0 at the end.
  T* iter_next(thing_iterator& it, int32_t& count) const {
    void* first = nullptr;
    int32_t bytes = 0;
    thing_iter_next(it, first, count, bytes);
    return static_cast<T*>(first);
  }

 private:
  thing_id id_ = nullptr;
};

// Back to the start state, before thing_module_init (tests start clean); the memory goes with the heap's.
void thing_module_reset();

}  // namespace lor
