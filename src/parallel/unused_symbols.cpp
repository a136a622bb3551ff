#include "parallel/unused_symbols.hpp"

namespace lor {

void par_mark_unused_new_symbols() {}

}  // namespace lor
