#include "scalar/scalar_expansion.hpp"

namespace lor {

bool expand_scalars(statement_record* /*stmt*/, int32_t /*item*/, block_record* /*loop*/) { return false; }

}  // namespace lor
