// Pointer analysis's answer to "may this symbol's address be taken?".
//
// Until pointer analysis is built there is no list of address-taken symbols, so every symbol is
// answered as possibly address-taken: the phases that read the answer then keep the symbol's
// storage as it is.
#pragma once
#include <cstdint>

namespace lor {

bool ptr_symbol_is_address_taken(int32_t symbol);
// Puts the symbol on the address-taken list (the C layer, for file-level variables). With no list
// kept yet, every symbol already counts as address-taken, so nothing is recorded.
void ptr_note_address_taken_symbol(int32_t symbol);

}  // namespace lor
