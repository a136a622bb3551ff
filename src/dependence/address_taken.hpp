// Pointer analysis's address lists: the symbols whose address the program takes, and the symbols
// that hold addresses which are dereferenced (address-valued). The C expression actions fill them
// while parsing; pointer analysis, the temporary substitution and the side-effect pass read them.
//
// Until pointer analysis is built, the query every phase asks (ptr_symbol_is_address_taken) stays
// conservative: every symbol may have its address taken, whatever the list holds.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

bool ptr_symbol_is_address_taken(int32_t symbol);
// Puts the symbol on the address-taken list (once); numbers below 1 are ignored.
void ptr_note_address_taken_symbol(int32_t symbol);
// Puts the symbol on the address-valued list (once); numbers below 1 are ignored.
void ptr_address_valued_entry(int32_t symbol);
bool ptr_symbol_in_address_valued_list(int32_t symbol);
// Whether the symbol was noted as address-taken (the list itself, not the conservative answer).
bool ptr_symbol_noted_address_taken(int32_t symbol);
// The lists in the order the symbols were noted.
const std::vector<int32_t>& ptr_address_taken_list();
const std::vector<int32_t>& ptr_address_valued_list();
// Empties both lists (a new input file, and tests).
void ptr_address_lists_clear();

// The pair list: pairs of objects that a "distinct" pragma declares distinct (an indirect object
// is the one the symbol points to). Kept for pointer analysis, which does not read it yet.
struct ptr_distinct_pair {
  int32_t a = 0;
  int32_t b = 0;
  bool a_indirect = false;
  bool b_indirect = false;
};
// Pushes a pair on the list unless a equals b with equal flags.
void ptr_record_pair(int32_t a, int32_t b, bool a_indirect, bool b_indirect);
// Removes the pairs that name a symbol above the mark (a unit's start).
void ptr_prune_pairs(int32_t mark);
// The pairs in the order they were pushed (the latest last).
const std::vector<ptr_distinct_pair>& ptr_pair_list();
void address_taken_module_reset();

}  // namespace lor
