// Nametable: nine hash tables of names with entry numbers global across the tables.
#include "foundation/name_table.hpp"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/heap.hpp"
#include "foundation/rt_errors.hpp"

namespace lor {
namespace {

using nt_slot = hash_slot_of<nt_entry>;

constexpr std::uint32_t own_text_free_bound = 64;  // more free than this keeps the current block open
constexpr int32_t own_text_length = 2520;          // names this long always get a block of their own

// The link word in front of the characters of a text block.
struct text_link {
  // Chains all text blocks, open or single-name, from text_head, so nt_reset_all can free them in
  // one walk.
  text_link* next;
  char* text() { return reinterpret_cast<char*>(this + 1); }
};

struct nt_state {
  name_table tables[nt_table_count];
  nt_entry** directory = nullptr;  // page addresses
  // Counted in pages, not entries: the directory has room for capacity page addresses, of which
  // the first pages are in use.
  std::uint32_t capacity = 0;
  std::uint32_t pages = 0;
  nt_entry* next_entry = nullptr;  // in the current page
  std::uint32_t entries_left = 0;
  std::uint32_t next_number = 0;
  text_link* text_head = nullptr;
  text_link* text_current = nullptr;  // the open text block, nil when none
  char* text_next = nullptr;
  std::uint32_t text_left = 0;
  // Running total of requested bytes; freeing slots, pages or texts does not lower it.
  std::uint64_t bytes_allocated = 0;
  void* slot_addresses[nt_table_count] = {};
};

nt_state state;

void* nt_allocate(std::uint64_t bytes) {
  void* v = nullptr;
  heap_allocate_permanent_wide(v, bytes);
  state.bytes_allocated += bytes;
  return v;
}

// Also handed to hash_grow_slots as its allocator. The memory arrives raw, so each slot is
// constructed empty; a null entry is what marks a slot as free.
nt_slot* nt_new_slots(std::uint32_t count) {
  auto* slots = static_cast<nt_slot*>(nt_allocate(sizeof(nt_slot) * static_cast<std::uint64_t>(count)));
  for (std::uint32_t i = 0; i < count; ++i) new (&slots[i]) nt_slot{nullptr, 0};
  return slots;
}

void nt_free_slots(nt_slot* slots) {
  void* v = slots;
  heap_free_permanent(v);
}

name_table& table_of(int32_t t) {
  if (t < 0 || t >= nt_table_count) rt_report_case_value(t);
  return state.tables[t];
}

// Numbers and page positions advance in lockstep, which lets nt_entry_of find an entry by division
// alone. Pages never move once allocated, so entry pointers stay valid while the directory grows.
nt_entry* nt_new_entry() {
  if (state.entries_left == 0) {
    // With 64 directory places of 256 entries each, entry number 16384 is the first to need a
    // larger directory, which then has 128 places.
    if (state.pages == state.capacity) {
      const std::uint32_t grown = state.capacity + nt_directory_step;
      auto** dir = static_cast<nt_entry**>(nt_allocate(sizeof(nt_entry*) * static_cast<std::uint64_t>(grown)));
      // The old addresses must be copied before the old directory is freed below; the places
      // beyond them start out null.
      for (std::uint32_t k = 0; k < grown; ++k) dir[k] = k < state.capacity ? state.directory[k] : nullptr;
      void* old = state.directory;
      heap_free_permanent(old);
      state.directory = dir;
      state.capacity = grown;
    }
    auto* page = static_cast<nt_entry*>(nt_allocate(sizeof(nt_entry) * nt_page_entries));
    state.directory[state.pages++] = page;
    state.next_entry = page;
    state.entries_left = nt_page_entries;
  }
  nt_entry* e = new (state.next_entry++) nt_entry{-1, state.next_number++, 0, nullptr, 0};
  --state.entries_left;
  return e;
}

text_link* new_text_block(std::uint64_t text_bytes) {
  return new (nt_allocate(sizeof(text_link) + text_bytes)) text_link{nullptr};
}

// Returns the stored characters, without a NUL. An empty name takes no space and may get a null
// pointer when no block has been opened yet, so readers must go by the length.
const char* nt_store_text(const char* name, int32_t length) {
  const auto n = static_cast<std::uint32_t>(length);
  // This test comes first, so even a 2600-byte name goes into the open block when 3000 bytes are
  // left there.
  if (state.text_left >= n) {
    char* at = state.text_next;
    if (n > 0) std::memcpy(at, name, n);
    state.text_next += n;
    state.text_left -= n;
    return at;
  }
  // With 100 bytes left, a 200-byte name gets its own block and the 100 bytes stay usable. With 40
  // left it opens a new shared block and the 40 are given up, but a 3000-byte name still gets its
  // own.
  if (state.text_left > own_text_free_bound || length >= own_text_length) {
    // A block of its own, right after the current block, which stays open.
    text_link* own = new_text_block(n);
    // Linking behind the current block leaves text_current, text_next and text_left untouched, so
    // later short names go on filling it.
    if (state.text_current != nullptr) {
      own->next = state.text_current->next;
      state.text_current->next = own;
    } else {
      own->next = state.text_head;
      state.text_head = own;
    }
    std::memcpy(own->text(), name, n);
    return own->text();
  }
  text_link* block = new_text_block(nt_text_block_bytes);
  block->next = state.text_head;
  state.text_head = block;
  state.text_current = block;
  std::memcpy(block->text(), name, n);
  state.text_next = block->text() + n;
  state.text_left = nt_text_block_bytes - n;
  return block->text();
}

// The rotate-xor hash of a name, mixed so that every bit of it reaches the low bits: names that
// differ only in their digits ("f10" ... "f9999") otherwise crowd into long runs of neighbouring
// slots, and a lookup steps over thousands of them.
std::uint32_t name_hash(const char* name, int32_t length) {
  std::uint32_t h = hash_of_text(name, static_cast<std::uint32_t>(length), 0);
  // Multiplication carries bits only upwards, so the shifts before, between and after the two
  // products bring the high bits back down.
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

// Returns the slot holding the name, or the free slot where it belongs, told apart by a null
// entry. The slot array is made on first use, so a mere lookup in an untouched table allocates it
// too.
nt_slot& nt_probe(const char* name, int32_t length, std::uint32_t hash, name_table& tb) {
  ++tb.lookups;
  if (tb.slot_count == 0) {
    tb.slots = nt_new_slots(hash_initial_slots);
    tb.slot_count = hash_initial_slots;
    ++tb.growths;
  }
  const char first = length > 0 ? name[0] : '\0';
  auto same = [&](const nt_entry& e) {
    // Cheap tests come first. "f10" and "f11" agree in first character and length, so only the two
    // bytes from index 1 are compared; names of length 0 or 1 are settled without touching the
    // text.
    return e.first == first && e.length == length &&
           (length <= 1 || std::memcmp(e.text + 1, name + 1, static_cast<std::size_t>(length - 1)) == 0);
  };
  return hash_probe_slots(tb.slots, tb.slot_count, hash, same, tb.probes);
}

// Returns the existing entry unchanged when the name is present, otherwise a new one with value
// -1. A negative length counts as an empty name.
nt_entry* nt_enter(const char* name, int32_t length, int32_t table) {
  name_table& tb = table_of(table);
  if (length < 0) length = 0;
  const std::uint32_t h = name_hash(name, length);
  nt_slot& slot = nt_probe(name, length, h, tb);
  if (slot.entry != nullptr) return slot.entry;
  slot.hash = h;
  nt_entry* e = nt_new_entry();
  slot.entry = e;
  e->first = length > 0 ? name[0] : '\0';
  e->length = length;
  e->text = nt_store_text(name, length);
  e->value = -1;
  ++tb.entries;
  // Growth comes last because it replaces the slot array, after which the slot reference above
  // must not be used. The entry lives in a page and is unaffected.
  if (hash_needs_growth(tb.entries, tb.slot_count))
    hash_grow_slots(tb.slots, tb.slot_count, tb.growths, nt_new_slots, nt_free_slots);
  return e;
}

int32_t nt_enter_with_value(const char* name, int32_t length, int32_t table, int32_t value, const char* entry_name) {
  nt_entry* e = nt_enter(name, length, table);
  // Only a value above 0 counts as a duplicate. A name whose value is -1 or 0 can be entered again
  // and keeps its number.
  if (e->value > 0) rt_report_io_error("NTB", entry_name, "DUPLICATE BEING ENTERED");
  e->value = value;
  return static_cast<int32_t>(e->number);
}

int32_t nt_lookup_in(const char* name, int32_t length, int32_t table) {
  name_table& tb = table_of(table);
  if (length < 0) length = 0;
  const nt_slot& slot = nt_probe(name, length, name_hash(name, length), tb);
  // Gives 0 both for an absent name and for one whose value is 0 or negative; a lookup never
  // creates an entry.
  return slot.entry != nullptr && slot.entry->value > 0 ? slot.entry->value : 0;
}

// The entry of a number below the next entry number, else nil.
nt_entry* nt_entry_of(int32_t number) {
  // The unsigned conversion turns a negative number into a huge one, so one comparison rejects
  // both ends. Number 300 then leads to page 1, position 44.
  const auto n = static_cast<std::uint32_t>(number);
  if (n >= state.next_number) return nullptr;
  return &state.directory[n / nt_page_entries][n % nt_page_entries];
}

// Callers use the result without a null test, relying on the report to end the run.
nt_entry* nt_checked_entry(int32_t number, const char* entry_name) {
  nt_entry* e = nt_entry_of(number);
  if (e == nullptr) {
    char text[64];
    std::snprintf(text, sizeof text, "ACCESS, BAD NUMBER: %d", static_cast<int>(number));
    rt_report_io_error("NTB", entry_name, text);
  }
  return e;
}

}  // namespace

int32_t NTBENM(const char* name, const int32_t& length, const int32_t& table, const int32_t& value) {
  return nt_enter_with_value(name, length, table, value, "NTBENM");
}

int32_t NT_ADD(const char* name, const int32_t& length, const int32_t& value) {
  return nt_enter_with_value(name, length, nt_main_table, value, "NT_ADD");
}

int32_t nt_lookup(const char* name, const int32_t& length, const int32_t& table) {
  return nt_lookup_in(name, length, table);
}

int32_t nt_lookup_main(const char* name, const int32_t& length) { return nt_lookup_in(name, length, nt_main_table); }

char NTBCH1(const int32_t& number) { return nt_checked_entry(number, "NTBCH1")->first; }

void NTBGNM(const int32_t& number, char* buffer, int32_t buffer_size, int32_t& length) {
  const nt_entry* e = nt_checked_entry(number, "NTBGNM");
  // The copy is cut to the buffer and gets no NUL, while length receives the full length; a length
  // above buffer_size tells the caller that the text was cut.
  const int32_t n = e->length < buffer_size ? e->length : buffer_size;
  if (n > 0) std::memcpy(buffer, e->text, static_cast<std::size_t>(n));
  length = e->length;
}

int32_t NTBC2I(const int32_t& number, bool& overflow) {
  const nt_entry* e = nt_checked_entry(number, "NTBC2I");
  overflow = false;
  const bool negative = e->length > 0 && e->text[0] == '-';
  std::int64_t v = 0;
  for (int32_t i = negative ? 1 : 0; i < e->length; ++i) {
    const char c = e->text[i];
    if (c < '0' || c > '9') break;
    // Negative numbers are built downwards, so "-2147483648" is reached without overflow: "-12"
    // goes through -1 to -12. Checking the bounds after each digit keeps the 64-bit value far from
    // its own limits.
    v = v * 10 + (negative ? -(c - '0') : (c - '0'));
    if (v > INT32_MAX) {
      overflow = true;
      return INT32_MAX;
    }
    if (v < INT32_MIN) {
      overflow = true;
      return INT32_MIN;
    }
  }
  return static_cast<int32_t>(v);
}

int32_t nt_get_value(const int32_t& number) {
  const nt_entry* e = nt_entry_of(number);
  // The -1 for a bad number looks the same as the value of a new or cleared entry.
  return e != nullptr ? e->value : -1;
}

void nt_set_value(const int32_t& number, const int32_t& value) {
  if (nt_entry* e = nt_entry_of(number)) e->value = value;
}

void nt_clear_value(const int32_t& number) {
  if (nt_entry* e = nt_entry_of(number)) e->value = -1;
}

int32_t nt_exchange_value(const int32_t& number, const int32_t& value) {
  nt_entry* e = nt_entry_of(number);
  if (e == nullptr) return -1;
  const int32_t old = e->value;
  e->value = value;
  return old;
}

// Invalidates all entry numbers, entry pointers and text pointers handed out before. The directory
// keeps its capacity, and the growth counts and allocated bytes run on.
void nt_reset_all() {
  for (name_table& tb : state.tables) {
    tb.lookups = 0;
    tb.probes = 0;
    // Entries are never removed singly, so a table with a count of 0 already has only free slots.
    if (tb.entries > 0) {
      for (std::uint32_t i = 0; i < tb.slot_count; ++i) tb.slots[i] = nt_slot{nullptr, 0};
      tb.entries = 0;
    }
  }
  for (std::uint32_t k = 1; k < state.pages; ++k) {
    void* page = state.directory[k];
    heap_free_permanent(page);
    state.directory[k] = nullptr;
  }
  if (state.pages > 0) {
    // The kept page is refilled from its start, in step with next_number returning to 0 below.
    state.pages = 1;
    state.next_entry = state.directory[0];
    state.entries_left = nt_page_entries;
  }
  state.next_number = 0;
  for (text_link* block = state.text_head; block != nullptr;) {
    void* v = block;
    // The link must be read before its block is freed.
    block = block->next;
    heap_free_permanent(v);
  }
  state.text_head = nullptr;
  state.text_current = nullptr;
  state.text_next = nullptr;
  state.text_left = 0;
}

void nt_statistics(int32_t& zero1, int32_t& zero2, int32_t& bytes_allocated, int32_t& lookups,
                   int32_t& probes_per_lookup) {
  std::uint64_t all_lookups = 0;
  std::uint64_t all_probes = 0;
  for (const name_table& tb : state.tables) {
    all_lookups += tb.lookups;
    all_probes += tb.probes;
  }
  auto clamp = [](std::uint64_t v) { return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v); };
  zero1 = 0;
  zero2 = 0;
  bytes_allocated = clamp(state.bytes_allocated);
  lookups = clamp(all_lookups);
  // The quotient is truncated: 5 probes over 2 lookups give 2.
  probes_per_lookup =
      all_lookups == 0 ? 0 : static_cast<int32_t>(static_cast<float>(all_probes) / static_cast<float>(all_lookups));
}

int32_t nt_memory_map(void*& text_head, void* const*& slot_arrays, int32_t& table_count, nt_entry**& directory,
                      int32_t& capacity) {
  // The addresses are a snapshot taken at each call; a table that grows later has a new slot
  // array, so the caller must ask again.
  for (int32_t t = 0; t < nt_table_count; ++t) state.slot_addresses[t] = state.tables[t].slots;
  text_head = state.text_head;
  slot_arrays = state.slot_addresses;
  table_count = nt_table_count;
  directory = state.directory;
  capacity = static_cast<int32_t>(state.capacity);
  return capacity;
}

void nt_clear_flag(std::uint8_t& flag) { flag = 0; }

const name_table& nt_table(int32_t table) { return table_of(table); }
std::uint32_t nt_next_number() { return state.next_number; }
// Drops the pointers without freeing the memory behind them.
void nt_forget_for_tests() { state = nt_state{}; }

}  // namespace lor
