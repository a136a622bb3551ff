/*
 * Translates between integer bit patterns and Fortran logical values under the models held in the
 * switch block. Truth queries go from a value and its type code through logical_model to true,
 * false or undecided. In the other direction, the true and false value queries turn
 * true_value_form and false_value_form into a pattern and a type, which the node builders wrap in
 * a constant. No model is cached, so a changed switch takes effect on the next call. The module's
 * flag is only set, cleared and reported; no conversion depends on it.
 */
#include "ir/logical_model.hpp"

#include "foundation/kernel_option_values.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_code_names.hpp"
#include "foundation/type_options.hpp"
#include "foundation/type_sizes.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"

namespace lor {
namespace {

constexpr int32_t logical_size_option = 70;

bool initialised = false;

// The two code ranges are adjacent and do not overlap, so a type is logical, integer or neither,
// never both.
bool is_logical(int32_t t) { return t >= 6 && t <= 10; }
bool is_integer(int32_t t) { return t >= 11 && t <= 16; }

int32_t truth(bool value) { return value ? truth_true : truth_false; }

// The shift is done on the unsigned value so that a negative pattern brings in zeros from the
// left.
bool bit_set(int32_t value, int32_t bit) { return ((static_cast<std::uint32_t>(value) >> bit) & 1u) != 0; }

}  // namespace

// Model 0 alone ignores the type; the others answer undecided for a type they do not cover. The
// value 2 of a logical type is true under model 2, which tests for nonzero, but false under model
// 4, which tests bit 0.
int32_t logical_truth_of_value(int32_t value, int32_t type_code) {
  const bool logical = is_logical(type_code), integer = is_integer(type_code);
  switch (switch_block.logical_model) {
    case 0: return truth(value != 0);
    case 1: return integer ? truth(value != 0) : truth_undecided;
    case 2: return logical ? truth(value != 0) : truth_undecided;
    case 3: return logical || integer ? truth(value != 0) : truth_undecided;
    case 4: return logical ? truth(bit_set(value, 0)) : truth_undecided;
    case 5: return logical || integer ? truth(bit_set(value, 0)) : truth_undecided;
    // Only the sign bit counts here, so -1 is true and 1 is false.
    case 6: return logical ? truth(value < 0) : truth_undecided;
    case 7: return logical ? logical_bit_of_value(value, type_code) : truth_undecided;
    // Model 7 picks the bit by byte size, while this model goes by the exact type code, so a
    // logical type other than these three is undecided whatever its size.
    case 8:
      switch (type_code) {
        case type_logical1: return truth(bit_set(value, 0));
        case type_logical2: return truth(bit_set(value, 8));
        case type_logical: return truth(bit_set(value, 24));
        default: return truth_undecided;
      }
    default: return truth_undecided;
  }
}

int32_t logical_bit_of_value(int32_t value, int32_t type_code) {
  switch (type_size(type_code)) {
    case 1: return truth(bit_set(value, 0));
    case 2: return truth(bit_set(value, 8));
    case 4: return truth(bit_set(value, 24));
    default: return truth_undecided;
  }
}

bool logical_true_pattern(int32_t true_value_model, int32_t logical_size, int32_t& value) {
  switch (true_value_model) {
    case 0: case 1:
      value = 1;
      return true;
    case 2:
      // A size other than 1, 4 or 8 gets the 16-bit pattern, so size 2 yields 65535.
      value = logical_size == 1 ? 255 : logical_size == 4 || logical_size == 8 ? -1 : 65535;
      return true;
    case 3:
      // 256 is bit 8 and 16777216 is bit 24, the bits that logical_bit_of_value tests for sizes 2
      // and 4.
      value = logical_size == 1 ? 1 : logical_size == 2 ? 256 : logical_size == 8 ? -1 : 16777216;
      return true;
    default:
      return false;
  }
}

bool logical_true_value(int32_t& value, int32_t& type_code) {
  const int32_t model = switch_block.true_value_form;
  // Rejecting other models here means that the pattern call below cannot fail, which is why its
  // result is not checked.
  if (model < 0 || model > 3) return false;
  const int32_t size = model == 0 ? 0 : opt_take_value(logical_size_option);
  logical_true_pattern(model, size, value);
  type_code = model == 0 ? typeoptions.default_integer_type : typeoptions.default_logical_type;
  return true;
}

bool logical_false_value(int32_t& value, int32_t& type_code) {
  const int32_t model = switch_block.false_value_form;
  if (model != 0 && model != 1) return false;
  value = 0;
  type_code = model == 0 ? typeoptions.default_integer_type : typeoptions.default_logical_type;
  return true;
}

namespace {
expression_node* make_constant(bool (*pattern)(int32_t&, int32_t&)) {
  int32_t value = 0, type = 0;
  const bool known = pattern(value, type);
  // Without a model the node keeps the type the constant builder gave it; only a known type
  // overrides it.
  expression_node* node = expr_make_int_constant(known ? value : 0);
  if (known) node->type = type;
  return node;
}
}  // namespace

expression_node* logical_make_true() { return make_constant(logical_true_value); }
expression_node* logical_make_false() { return make_constant(logical_false_value); }

void logical_module_init() { initialised = true; }

bool logical_initialised() { return initialised; }

void logical_module_reset() { initialised = false; }

}  // namespace lor
