/*
 * Answers questions about the numeric limits of an IR type code, as plain counts or as new
 * expression nodes. boundary_values_evaluate picks the query from an intrinsic number and wraps
 * counts in constant nodes, while limits come back as nodes already. Integer answers are worked
 * out from the type's byte size; answers for real types are symbol references looked up in slots
 * of the shared state. A query with no answer ends in limit_error, which does not return, so
 * callers get no failure value to test.
 */
#include "symbolic/boundary_values.hpp"

#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/type_sizes.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/sym_constants.hpp"
#include "ir/type_codes.hpp"

namespace lor {
namespace {

constexpr int32_t real_slots = 3;  // types 17, 18, 19

// In every slot 0 means that no symbol is held. The arrays are indexed by type - 17, so type 18
// uses element 1.
struct boundary_values_state {
  bool initialised = false;
  int32_t epsilon[real_slots] = {};
  int32_t largest[real_slots] = {};
  int32_t smallest[real_slots] = {};
  int32_t tiny[2][real_slots] = {};
  int32_t largest_integer64 = 0;   // constant symbol of "9223372036854775807"
  int32_t smallest_integer64 = 0;  // constant symbol of "-9223372036854775808"
  int32_t error_word = 0;
};
boundary_values_state st;

bool is_integral(int32_t type) { return type == type_byte || type_is_integer(type); }
bool is_real(int32_t type) { return type_is_real(type); }
bool is_complex(int32_t type) { return type_is_complex(type); }

// The internal error 190156 with the text; the run stops.
[[noreturn]] void limit_error(const char* text) {
  st.error_word = 1;
  msg_report_p1(msg_internal_error, cs(text));
  rt_terminate();
}

// The constant is built first and its type then overwritten, so the value must fit in 32 bits
// whatever the width of the type.
expression_node* constant_of(int32_t value, int32_t type) {
  expression_node* n = expr_make_int_constant(value);
  n->type = type;
  return n;
}

// A typed reference to a slot's symbol; an empty slot reports "Unknown arithmetic limit".
expression_node* slot_reference(int32_t slot, int32_t type) {
  if (slot == 0) limit_error("Unknown arithmetic limit");
  return expr_make_symref_typed(slot, op_ref_use, type, 2);
}

// The slot is taken by reference: the first call stores the symbol number in the shared state and
// later calls reuse it. Once the state is reset the slot is 0 again, and the next call asks for
// the symbol anew.
int32_t literal_symbol(int32_t& slot, const char* text) {
  if (slot == 0) {
    int32_t number = 0;
    sym_constant(cs(text), literal_integer, number, false);
    slot = number;
  }
  return slot;
}

// HUGE (largest) or the most negative value of an integral type.
expression_node* integer_limit(int32_t type, bool largest) {
  // The cases are widths in bits. Two's complement makes the limits uneven: a 2-byte type gives
  // 16, hence 32767 and -32768. A width without a case, such as 128, stops the run.
  switch (boundary_values_bit_size(type)) {
    case 4: return constant_of(largest ? 7 : -8, type);
    case 8: return constant_of(largest ? INT8_MAX : INT8_MIN, type);
    case 16: return constant_of(largest ? INT16_MAX : INT16_MIN, type);
    case 32: return constant_of(largest ? INT32_MAX : INT32_MIN, type);
    case 64:
      // IR integer constants hold 32 bits: the literal's constant symbol, made once.
      return expr_make_symref_typed(largest ? literal_symbol(st.largest_integer64, "9223372036854775807")
                                            : literal_symbol(st.smallest_integer64, "-9223372036854775808"),
                                    op_ref_use, type, 2);
    default: limit_error("Unknown arithmetic limit");
  }
}

}  // namespace

expression_node* boundary_values_make_type_node(int32_t type) {
  st.error_word = 0;
  expression_node* n = expr_make_int_constant(0);
  n->type = type;
  return n;
}

// Refuses type_byte before asking for its size, and stops on sizes below 1, so a returned width is
// at least 8. A 4-byte type gives 32.
int32_t boundary_values_bit_size(int32_t type) {
  st.error_word = 0;
  if (type == type_byte) limit_error("Integer types only please");
  const int32_t size = type_size(type);
  if (size < 1) limit_error("Unknown type to MAXVAL");
  return 8 * size;
}

int32_t boundary_values_radix(int32_t /*type*/) {
  st.error_word = 0;
  limit_error("Unknown arithmetic limit");
}

int32_t boundary_values_digits(int32_t type) {
  st.error_word = 0;
  if (!is_integral(type)) limit_error("DIGITS of this type is unknown");
  // One bit is the sign, so a 4-byte integer has 32 - 1 = 31 digits.
  return boundary_values_bit_size(type) - 1;
}

int32_t boundary_values_precision(int32_t type) {
  st.error_word = 0;
  if (is_real(type) || is_complex(type)) limit_error("Unknown arithmetic limit");
  limit_error("PRECISION of this type is unknown");
}

// Gives decimal digits for a size in bytes, not bits. For 4 bytes, 10 ** 9 fits below 2147483647
// and 10 ** 10 does not, hence 9. Sizes -1 and 0 are handed back unchanged instead of stopping.
int32_t boundary_values_range_of_size(int32_t byte_size) {
  switch (byte_size) {
    case -1: return -1;
    case 0: return 0;
    case 1: return 2;
    case 2: return 4;
    case 4: return 9;
    case 8: return 18;
    case 16: return 38;  // the largest n with 10 ** n not above 2 ** 127 - 1
    default: limit_error("Unknown arithmetic limit");
  }
}

int32_t boundary_values_range(int32_t type) {
  st.error_word = 0;
  if (!is_integral(type)) limit_error("Unknown arithmetic limit");
  // Uses type_size directly, so type_byte gets past this point, whereas boundary_values_bit_size
  // would stop on it.
  return boundary_values_range_of_size(type_size(type));
}

expression_node* boundary_values_epsilon(int32_t type) {
  st.error_word = 0;
  // This test must come before the lookup, because type - 17 is a valid index only for types 17 to
  // 19.
  if (!is_real(type)) limit_error("EPSILON of this type is unknown");
  const int32_t slot = st.epsilon[type - 17];
  if (slot == 0) limit_error("Unknown arithmetic limit");
  return expr_make_symref(slot, op_ref_use);
}

int32_t boundary_values_max_exponent(int32_t type) {
  st.error_word = 0;
  if (is_real(type)) limit_error("Unknown arithmetic limit");
  limit_error("MAXEXPONENT intrinsic has unknown argument");
}

int32_t boundary_values_min_exponent(int32_t type) {
  st.error_word = 0;
  if (is_real(type)) limit_error("Unknown arithmetic limit");
  limit_error("MAXEXPONENT intrinsic has unknown argument");
}

expression_node* boundary_values_huge(int32_t type) {
  st.error_word = 0;
  if (is_integral(type)) return integer_limit(type, true);
  if (is_real(type)) return slot_reference(st.largest[type - 17], type);
  limit_error("MAX VAL of this type is unknown");
}

expression_node* boundary_values_most_negative(int32_t type) {
  st.error_word = 0;
  if (is_integral(type)) return integer_limit(type, false);
  if (is_real(type)) return slot_reference(st.smallest[type - 17], type);
  limit_error("Unknown arithmetic limit");
}

expression_node* boundary_values_tiny(int32_t type, int32_t slot_set) {
  st.error_word = 0;
  // The smallest positive magnitude of an integer is 1 at any width.
  if (is_integral(type)) return constant_of(1, type);
  // Any nonzero slot_set selects the second row, which keeps the index within 0 and 1.
  if (is_real(type)) return slot_reference(st.tiny[slot_set != 0 ? 1 : 0][type - 17], type);
  limit_error("MIN MAGNITUDE not defined");
}

expression_node* boundary_values_evaluate(int32_t intrinsic, int32_t type) {
  st.error_word = 0;
  switch (intrinsic) {
    case 58: {
      const int32_t bits = boundary_values_bit_size(type);
      // The width is returned in the type asked about, unlike the other counts here, which are
      // returned as type_int.
      return constant_of(bits, type);
    }
    case 161: case 196: return constant_of(boundary_values_digits(type), type_int);
    case 191: case 578: return constant_of(boundary_values_radix(type), type_int);
    case 192: return constant_of(boundary_values_max_exponent(type) - 1, type_int);
    case 193: return constant_of(boundary_values_min_exponent(type) - 1, type_int);
    case 194: case 265: return boundary_values_huge(type);
    case 195: case 197: return boundary_values_epsilon(type);
    case 198: case 648: return boundary_values_tiny(type, 0);
    case 467: return constant_of(boundary_values_max_exponent(type), type_int);
    case 477: return constant_of(boundary_values_min_exponent(type), type_int);
    case 517: return constant_of(boundary_values_precision(type), type_int);
    case 584: return constant_of(boundary_values_range(type), type_int);
    default: limit_error("Cannot evaluate intrinsic");
  }
}

// Replaces the whole state before raising the flag, so symbol numbers kept from an earlier start
// are forgotten.
void boundary_values_module_init() {
  st = boundary_values_state{};
  st.initialised = true;
}

bool boundary_values_initialised() { return st.initialised; }

void boundary_values_module_reset() { st = boundary_values_state{}; }

}  // namespace lor
