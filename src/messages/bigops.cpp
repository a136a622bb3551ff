/*
 * Answers two questions about an operand, its arithmetic family and its byte size, from two
 * sources. The expression queries ask for the C type first and fall back to the type code only
 * when there is none. Several answers are read from the switch block at the time of the call, so
 * they can change with its settings.
 */
#include "messages/bigops.hpp"

#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_code_names.hpp"
#include "foundation/type_sizes.hpp"
#include "ir/expression_nodes.hpp"

namespace lor {

char bigops_type_letter_of_code(int32_t type_code) {
  if (type_code == type_byte) {
    switch (switch_block.type2_letter_mode) {
      case 0: return 'I';
      case 1:
      case 2: return 'L';
      default: rt_report_missing_return("Bigops_gettypechaa36sm");
    }
  }
  // The range tests here rely on the codes of a family being consecutive.
  if (type_code == type_character || (type_code >= type_logical_default && type_code <= type_logical8)) return 'L';
  if (type_code >= type_integer_default && type_code <= type_long_long) return 'I';
  if (type_code >= type_float && type_code <= type_long_double) return 'R';
  if (type_code >= type_complex_float && type_code <= type_complex_long_double) return 'C';
  return '?';
}

char bigops_type_letter(const expression_node* expr) {
  const c_type_node* t = ctype_of_expression(expr, false);
  if (t == nullptr) return bigops_type_letter_of_code(expr->type);
  switch (t->kind) {
    case ctype_char: case ctype_short: case ctype_int: case ctype_long: case ctype_long_long: case ctype_bit_field:
    case ctype_enum:
      // An explicit qualifier outranks the kind: a bit field marked signed gives 'I', while one
      // with neither qualifier reaches the next test and gives 'L'.
      if ((t->qualifiers & ctype_qualifier_signed) != 0) return 'I';
      if ((t->qualifiers & ctype_qualifier_unsigned) != 0) return 'L';
      if (t->kind == ctype_bit_field) return 'L';
      if (t->kind == ctype_char) return switch_block.plain_char_unsigned != 0 ? 'L' : 'I';
      return 'I';
    case ctype_float: case ctype_double: case ctype_long_double: return 'R';
    default: return '?';
  }
}

int32_t bigops_type_size(const expression_node* expr) {
  const c_type_node* t = ctype_of_expression(expr, false);
  if (t != nullptr) return ctype_byte_size(t);
  const switch_block_type& sw = switch_block;
  switch (expr->type) {
    case type_char: return sw.type_size_12;
    case type_short: return sw.type_size_13;
    case type_long: return sw.type_size_15;
    case type_float: return sw.type_size_17;
    case type_double: return sw.type_size_18;
    case type_long_double: return sw.type_size_19;
    default: return sw.integer_size;
  }
}

bool bigops_is_big_type(int32_t type_code) {
  // Real and complex codes are big whatever their size; the others go by width, so a 4-byte
  // integer is not big and an 8-byte one is.
  if (type_code >= type_float && type_code <= type_complex_long_double) return true;
  return type_size(type_code) > bigops_word_size;
}

}  // namespace lor
