#include "dependence/address_taken.hpp"

namespace lor {

bool ptr_symbol_is_address_taken(int32_t /*symbol*/) { return true; }

}  // namespace lor
