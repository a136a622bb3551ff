// Name table: the nine hash tables of names that the symbol table enters its names into.
//
// Every distinct name entered into a table gets an entry whose number is unique across all nine
// tables (0, 1, 2 ... in order of creation), a value word and its characters stored once. The
// number gives back the name's text, its first character or its value as an integer. Entries are
// taken from pages of 256, texts are packed into 5036-byte blocks; all memory is at heap level 0.
// nt_reset_all empties every table and numbering starts again at 0.
//
// A duplicate entry with a positive value and an entry number out of range are I/O errors that
// end the run.
#pragma once
#include <cstdint>

#include "foundation/hash_table.hpp"

namespace lor {

constexpr int32_t nt_table_count = 9;
constexpr int32_t nt_main_table = 6;  // the table of NT_ADD and nt_lookup_main
constexpr std::uint32_t nt_page_entries = 256;
constexpr std::uint32_t nt_directory_step = 64;
constexpr std::uint32_t nt_text_block_bytes = 5036;  // text bytes of a block, behind its link word

struct nt_entry {
  int32_t value;        // -1 when made or cleared; above 0 marks the name as entered with a value
  std::uint32_t number;  // the entry number
  char first;           // the name's first character
  const char* text;     // the name's characters in the text store (no NUL)
  int32_t length;       // the name's length
};

struct name_table {
  std::uint32_t lookups = 0;
  std::uint32_t probes = 0;
  std::uint32_t growths = 0;
  std::uint32_t entries = 0;
  std::uint32_t slot_count = 0;  // 0 until the first use, then 127 and growing
  hash_slot_of<nt_entry>* slots = nullptr;
};

// Enters the name into table t (made when absent, value -1) and sets its value; an entry that
// already held a value above 0 is the duplicate report, which stops the run. Returns the number.
int32_t NTBENM(const char* name, const int32_t& length, const int32_t& table, const int32_t& value);
int32_t NT_ADD(const char* name, const int32_t& length, const int32_t& value);

// The name's value in table t when it is present and above 0, else 0.
int32_t nt_lookup(const char* name, const int32_t& length, const int32_t& table);
int32_t nt_lookup_main(const char* name, const int32_t& length);

// By entry number; a number not below the next entry number (compared unsigned) is the report
// "ACCESS, BAD NUMBER: n", which stops the run.
char NTBCH1(const int32_t& number);
// Copies the name's characters (at most buffer_size of them) into the buffer and stores its full length.
void NTBGNM(const int32_t& number, char* buffer, int32_t buffer_size, int32_t& length);
// The name read as a signed decimal integer up to its first non-digit; overflow gives the bound
// and sets the flag.
int32_t NTBC2I(const int32_t& number, bool& overflow);

// By entry number; a bad number gives -1 or is ignored.
int32_t nt_get_value(const int32_t& number);
void nt_set_value(const int32_t& number, const int32_t& value);
void nt_clear_value(const int32_t& number);
int32_t nt_exchange_value(const int32_t& number, const int32_t& value);

// Empties all nine tables; their slot arrays stay, the first entry page is kept, texts are freed.
void nt_reset_all();

// 0, 0, the bytes allocated, the lookups of all tables, and their probes per lookup (single
// precision, truncated; 0 without lookups).
void nt_statistics(int32_t& zero1, int32_t& zero2, int32_t& bytes_allocated, int32_t& lookups,
                   int32_t& probes_per_lookup);

// The text chain head, a nine-entry array of the slot-array addresses, 9, the page directory and
// its capacity; returns the capacity.
int32_t nt_memory_map(void*& text_head, void* const*& slot_arrays, int32_t& table_count, nt_entry**& directory,
                      int32_t& capacity);

void nt_clear_flag(std::uint8_t& flag);

// Test view: a table's counters, and the next entry number.
const name_table& nt_table(int32_t table);
std::uint32_t nt_next_number();
// Forgets every table and entry so that a test starts clean (the heap is put back by heap_init).
void nt_forget_for_tests();

}  // namespace lor
