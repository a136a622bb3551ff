#include "dependence/address_taken.hpp"

namespace lor {

bool ptr_symbol_is_address_taken(int32_t /*symbol*/) { return true; }

void ptr_note_address_taken_symbol(int32_t /*symbol*/) {}

}  // namespace lor
