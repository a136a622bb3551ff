// Pointer analysis's answer to "may this symbol's address be taken?".
//
// Until pointer analysis is built there is no list of address-taken symbols, so every symbol is
// answered as possibly address-taken: the phases that read the answer then keep the symbol's
// storage as it is.
#pragma once
#include <cstdint>

namespace lor {

bool ptr_symbol_is_address_taken(int32_t symbol);

}  // namespace lor
