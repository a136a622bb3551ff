// The symbol table's lookups as the message writer uses them; no symbol table exists yet.
#include "ir/symutil.hpp"

namespace lor {

symbol_record* sym_fetch(int32_t /*number*/) { return nullptr; }

void sym_name(int32_t /*number*/, char* /*buffer*/, int32_t /*buffer_size*/, int32_t& length) { length = 0; }

int32_t sym_name_buffer_length() { return 63; }

}  // namespace lor
