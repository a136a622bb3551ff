#include "parallel/expr_simplified.hpp"

#include "scalar/simplifier.hpp"

namespace lor {

expression_node* expr_take_simplified(expression_node*& variable) {
  expression_node* e = variable;
  variable = nullptr;
  simplify_expr(e, 0, 0x7ffff);
  return e;
}

}  // namespace lor
