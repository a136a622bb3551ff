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
void address_taken_module_reset();

}  // namespace lor
