#include "c_layer/constexpr.hpp"

#include "ir/expression_nodes.hpp"
#include "ir/symutil.hpp"

namespace lor {

namespace {

bool integer_or_untyped(int32_t type) { return type == 0 || (type >= 11 && type <= 16); }

bool fold(const expression_node* e, int32_t& value) {
  while (e != nullptr && e->type_of_operation == 55) e = e->right_node();
  if (e == nullptr) return false;
  if (e->type_of_operation == 182) {
    if (!integer_or_untyped(e->type)) return false;
    value = e->left_value();
    return true;
  }
  if (e->type_of_operation == 1) {
    const int32_t s = e->right_value();
    if (s < 1 || s > sym_count()) return false;
    const symbol_record* r = sym_fetch(s);
    if ((r->flags & flag_value_known) == 0 || !integer_or_untyped(r->type)) return false;
    value = r->value;
    return true;
  }
  return false;
}

}  // namespace

bool cexpr_eval_constant(const expression_node* expr, std::uint8_t& is_constant, int32_t& value, int32_t /*level*/,
                         std::uint8_t /*address_mode*/, int32_t /*mask*/) {
  is_constant = 0;
  int32_t v = 0;
  if (!fold(expr, v)) return false;
  is_constant = 1;
  value = v;
  return true;
}

}  // namespace lor
