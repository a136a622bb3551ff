#include "parallel/expr_simplified.hpp"

#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "scalar/simplifier.hpp"

namespace lor {

expression_node* expr_take_simplified(expression_node*& variable) {
  expression_node* e = variable;
  variable = nullptr;
  // The permissions of the unit's root block; without a unit, everything is allowed.
  const block_record* root = current_unit_globals.root_block;
  const int32_t mask = root != nullptr ? static_cast<int32_t>(root->feature_flags) : simplify_all_permissions;
  simplify_expr(e, 0, mask);
  return e;
}

}  // namespace lor
