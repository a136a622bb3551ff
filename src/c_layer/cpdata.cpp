// Cpdata: the source line map (empty until the C scanner records line directives).
#include "c_layer/cpdata.hpp"

#include "foundation/rtlib.hpp"

namespace lor {

void srcline_lookup(int32_t line, int32_t& source_line, char* name, int32_t name_size, int32_t& name_length) {
  source_line = line;
  str_assign(name, name_size, "  ", 2);
  name_length = 2;
}

}  // namespace lor
