#include "scalar/simplifier.hpp"

namespace lor {

bool simplify_expr(expression_node*& /*expression*/, int32_t /*context*/, int32_t /*mask*/) { return false; }

}  // namespace lor
