// Pointer analysis's address lists: the symbols whose address the program takes, the symbols that
// hold addresses (address-valued: the tracked pointers), the address list of each tracked pointer,
// and the pairs that a "distinct" pragma declares distinct. The C front end fills the first, second
// and fourth while parsing (every operand of '&', every array that decays to a pointer, every
// file-level variable; the bases of assignment targets and pointer arguments; the pragma's pairs);
// pointer analysis fills the address lists and the entries' flags, and the temporary
// substitution, the side-effect pass and the loop conversions read the lists.
//
// The records live in four thing registries of 25 records per chunk ("address taken things",
// "address valued things", "address list things", "noalias things"); every list is singly linked,
// newest first. An index by symbol number stands beside the two symbol lists, so that membership
// costs no walk when a file has many file-level symbols.
//
// A missed entry would let a phase treat storage reached through a pointer as unaliased, so the
// notes err on the side of "taken": a symbol whose address may escape is noted.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct statement_record;

struct alignas(8) address_taken_entry {
  int32_t symbol = 0;
  std::uint8_t escaped = 0;  // after pointer analysis: the symbol's address may have escaped
  address_taken_entry* next = nullptr;
};

struct alignas(8) address_list_cell {
  int32_t symbol = 0;
  address_list_cell* next = nullptr;
};

struct alignas(8) address_valued_entry {
  int32_t symbol = 0;
  std::uint8_t untracked = 0;   // after pointer analysis: may hold an address not on its list
  std::uint8_t unreliable = 0;  // after pointer analysis: its value flows where it is not followed
  address_list_cell* address_list = nullptr;  // after pointer analysis: the addresses it may hold
  address_valued_entry* next = nullptr;
};

struct alignas(8) pointer_pair_record {
  int32_t a = 0;
  int32_t b = 0;
  std::uint8_t a_indirect = 0;  // 1: the storage a designates; 0: the variable a itself
  std::uint8_t b_indirect = 0;
  pointer_pair_record* next = nullptr;
};

// Whether the symbol's address may be taken: with the pointer-analysis switch on, a static or
// extern symbol or a variable declared at scope level 0 always; then the symbol, or for a symbol
// that stands for an expression (flag_expansion with a value expression) also that expression's
// base symbol, has an address-taken entry. Numbers outside the symbol table count as taken.
bool ptr_symbol_is_address_taken(int32_t symbol);
// Puts the symbol on the address-taken list (once); numbers below 1, typedef names and symbols
// that are known not to be variables are ignored.
void ptr_note_address_taken_symbol(int32_t symbol);
// Notes every variable of the statements first .. last (lexical order, both included) whose
// address an expression takes without '&': an array (or a member of a structure, an element of an
// array) used as a value decays to the address of its base variable.
void ptr_note_decayed_arrays(const statement_record* first, const statement_record* last);
// The symbol's address-valued entry, pushed (flags clear, empty list) when it has none; nil for
// numbers below 1.
address_valued_entry* ptr_address_valued_entry(int32_t symbol);
// The symbol's entry or nil, without making one.
address_valued_entry* ptr_find_address_valued_entry(int32_t symbol);
address_taken_entry* ptr_find_address_taken_entry(int32_t symbol);
bool ptr_symbol_in_address_valued_list(int32_t symbol);
// Whether the symbol was noted as address-taken (the list itself, not the conservative answer).
bool ptr_symbol_noted_address_taken(int32_t symbol);
// The list heads (newest first).
address_taken_entry* ptr_address_taken_head();
address_valued_entry* ptr_address_valued_head();
// The symbols of the lists in the order they were noted (oldest first).
std::vector<int32_t> ptr_address_taken_list();
std::vector<int32_t> ptr_address_valued_list();
// A new address-list cell (the caller links it).
address_list_cell* ptr_new_address_cell(int32_t symbol);
// Empties both symbol lists (a new input file, and tests).
void ptr_address_lists_clear();
// Frees every address-valued entry with its address list (the end of a unit).
void ptr_release_address_valued();
// Frees the address-taken entries of symbols above the boundary (the end of a unit: the
// file-level entries stay).
void ptr_release_address_taken_above(int32_t boundary);

// The pair list. The value form of a pair, for callers that read the list.
struct ptr_distinct_pair {
  int32_t a = 0;
  int32_t b = 0;
  bool a_indirect = false;
  bool b_indirect = false;
};
// Pushes a pair on the list unless a equals b with equal flags.
void ptr_record_pair(int32_t a, int32_t b, bool a_indirect, bool b_indirect);
// Whether a pair holds (a, a's flag) and (b, b's flag), in either order.
bool ptr_pair_declared_distinct(int32_t a, int32_t b, bool a_indirect, bool b_indirect);
// Removes the pairs that name a symbol above the mark (a unit's start), and the address-taken and
// address-valued entries of those symbols: their numbers go to the next unit's symbols.
void ptr_prune_pairs(int32_t mark);
// The pairs in the order they were pushed (the latest last).
std::vector<ptr_distinct_pair> ptr_pair_list();
void address_taken_module_reset();

}  // namespace lor
