// Constexpr: the one evaluator that decides whether an IR expression tree is an integer constant
// and computes its value. The C layer asks it for array sizes, bit-field widths, enumerator values,
// case labels, initializers and constant conditions; the IR's expr_constant_value reaches it
// through the hook cexpr_eval_constant.
//
// Values are folded in 64 bits under each node's C type on this host (LP64): a leaf takes the
// width and signedness of its C type (ctype_of_expression_shared: the constant's own chain, the
// symbol's chain, the cast's target, else the standard type of its IR type code); the operators
// combine them by C's integer promotions and usual arithmetic conversions. Unsigned arithmetic wraps
// modulo 2^width; signed overflow, a zero divisor, the smallest value divided by (or taken modulo)
// -1 and a truth the logical model cannot tell make the expression not constant, never an error.
// An intermediate value may use the whole of its 64-bit type; the answer is a constant only when
// the final value, read as the integer its C type says it is, lies in the signed 32-bit range: an
// unsigned int of 2147483648 or more is not constant (the IR holds values as int32_t and would
// read it as negative). Integer types of eight bytes are not "big": only real and complex type codes
// (17 to 22) are.
//
// Besides the value the evaluator answers whether the expression is acceptable where a constant
// expression is required, graded by a level: 0 a value or nothing (expr_constant_value), 2 integer
// constant expressions (array sizes, enumerators, case labels, bit-field widths), 3 initializers
// (which also admit addresses and reals). address_mode admits address arithmetic: structure field
// offsets, address-of, indirection, member selection and casts to pointers.
//
// The walk keeps its pending operands on an explicit stack, so neither a long left-deep chain of
// operators nor deep nesting of any other shape can exhaust the machine stack. The evaluator keeps
// no state between calls and reports nothing; its only side effect is the unevaluable mark on
// symbols whose value expressions fail.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

// Evaluates the tree at the level (0 to 3). is_constant is cleared first and set to 1 when a value
// was computed; value is written only then (an operator-266 string constant is constant and leaves
// value as it was). The result is whether the tree is acceptable at the level. mask is the IR
// callers' folding selection; this evaluator folds the same set whatever it says.
bool cexpr_eval_constant(const expression_node* expr, std::uint8_t& is_constant, int32_t& value, int32_t level,
                         std::uint8_t address_mode, int32_t mask);

// The same without the 32-bit rule: value is the 64-bit value the final C type gives (an unsigned
// one above INT64_MAX is not constant); for sizes the host's LP64 model allows (array counts).
bool cexpr_eval_constant_wide(const expression_node* expr, std::uint8_t& is_constant, int64_t& value, int32_t level);

// Whether the tree is a constant at the level whose value, in its final C type, an int cannot
// hold (0x80000000U, 0xffffffffffffffffULL, 1L << 40).
bool cexpr_constant_beyond_int(const expression_node* expr, int32_t level);

// Marks the symbol unevaluable (flags2_not_evaluable) and stores it back; later references to it
// fail at once.
void cexpr_mark_unevaluable(int32_t symbol);

}  // namespace lor
