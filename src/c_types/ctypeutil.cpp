#include "c_types/ctypeutil.hpp"

#include "c_types/cpdata_type_node.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "ir/expression_nodes.hpp"

namespace lor {

int32_t ctype_kind_to_ir_type(int32_t kind) {
  switch (kind) {
    case ctype_char: return 12;
    case ctype_short: return 13;
    case ctype_int:
    case ctype_enum: return 14;
    case ctype_long: return 15;
    case ctype_long_long: return switch_block.c_long_long_size == switch_block.c_long_size ? 15 : 16;
    case ctype_float: return 17;
    case ctype_double: return 18;
    case ctype_long_double: return 19;
    case ctype_struct:
    case ctype_union: return 27;
    case ctype_bit_field:
    case ctype_void:
    case ctype_array:
    case ctype_function:
    case ctype_pointer: return 5;
    default: return 0;
  }
}

void ctype_classify(const c_type_node* chain, int32_t& ir_type, int32_t& shape, int32_t& symbol_class,
                    int32_t& rank, int32_t& tag, bool /*with_initializer*/) {
  symbol_class = 15;
  rank = 0;
  tag = 0;
  if (chain == nullptr) {
    ir_type = 0;
    return;
  }
  ir_type = ctype_kind_to_ir_type(static_cast<int32_t>(chain->kind));
  if (chain->kind == ctype_function) {
    symbol_class = 10;
    shape = 2;
  } else if (chain->kind <= ctype_enum) {
    shape = 2;
  } else if (chain->kind == ctype_pointer) {
    shape = 1;
  } else if (chain->kind == ctype_array) {
    shape = 1;
    rank = 1;
    for (const c_type_node* n = chain->next; n != nullptr && n->kind == ctype_array && rank < 7; n = n->next) ++rank;
  }
}

int32_t Ctypeutil_sizeoftype(const c_type_node* chain) {
  if (chain == nullptr) return 4;
  const switch_block_type& sw = switch_block;
  const c_type_node* next = chain->next;
  const auto next_is = [next](std::uint32_t kind) { return next != nullptr && next->kind == kind; };
  switch (chain->kind) {
    case ctype_char: return sw.c_char_size;
    case ctype_short: return sw.c_short_size;
    case ctype_int: return next_is(ctype_short) ? sw.c_short_size : sw.c_int_size;
    case ctype_long:
      if (next_is(ctype_float)) return sw.c_double_size;
      if (next_is(ctype_double)) return sw.c_long_double_size;
      return sw.c_long_size;
    case ctype_long_long: return sw.c_long_long_size;
    case ctype_float: return next_is(ctype_long) ? sw.c_double_size : sw.c_float_size;
    case ctype_double: return next_is(ctype_long) ? sw.c_long_double_size : sw.c_double_size;
    case ctype_long_double: return sw.c_long_double_size;
    case ctype_bit_field: return Ctypeutil_sizeoftype(next);
    case ctype_void: return sw.c_void_size;
    case ctype_enum: return sw.c_enum_size;
    case ctype_function: return sw.c_function_size;
    case ctype_pointer: return sw.c_pointer_size;
    default: rt_report_missing_return("Ctypeutil_sizeoftype");
  }
}

c_type_node* ctype_of_expression(const expression_node* /*expr*/, bool /*keep_arrays*/) { return nullptr; }

bool expr_is_pointer_subscript(const expression_node* expr) {
  if (expr == nullptr || expr->type_of_operation != 54) return false;
  const c_type_node* base = ctype_of_expression(expr->left_node(), false);
  return base != nullptr && base->kind == ctype_pointer;
}

}  // namespace lor
