// Reduction classification: whether one assignment updates a given variable as a reduction, and of
// which kind (a sum, a product, a maximum, a minimum or one of the reduction intrinsics). A pure
// test over the expression tree and the classification switches.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;
struct statement_record;

// `reduction_class_codes`: 0 not examined, 5 no reduction, 11 to 65 a reduction of that class.
// Callers compare classes for equality only.
enum : int32_t {
  reduction_class_unexamined = 0,
  reduction_class_none = 5,
  reduction_class_sum = 11,
  reduction_class_product = 12,
  reduction_class_maximum = 13,
  reduction_class_minimum = 14,
  reduction_class_intrinsic_381 = 26,
  reduction_class_intrinsic_384 = 27,
  reduction_class_intrinsic_387 = 28,
  reduction_class_intrinsic_390 = 29,
  // The extremes with their locations (IF-guarded updates annotated by IF-to-intrinsic): the
  // maximum keeping the first or the last hit, the minimum likewise.
  reduction_class_maximum_first = 30,
  reduction_class_maximum_last = 31,
  reduction_class_minimum_first = 32,
  reduction_class_minimum_last = 33,
};
constexpr bool reduction_class_is_reduction(int32_t c) { return c >= 11 && c <= 65; }

// The switches of the classification, each on unless a test or an option turns it off.
struct reduction_classify_switches {
  bool sums = true;                 // class 11
  bool products = true;             // class 12
  bool intrinsics = true;           // classes 13, 14 and 26 to 29
  bool same_class_widening = true;  // a wider right side of the variable's own type class
  bool integer_from_real = true;    // a real right side assigned to an integer variable
};
reduction_classify_switches& reduction_switches();

// The class of the assignment `node` (a statement's expression; an operator-79 wrapper is looked
// through) as an update of `variable`, the reference node where the right side reads the
// variable (found by node identity, never by value). `flag` has no effect.
int32_t reduction_classify(const expression_node* node, const expression_node* variable, bool flag);
// Whether an assignment of `value` to `target` mixes modes the switches do not allow.
bool reduction_modes_mismatch(const expression_node* target, const expression_node* value);
// Whether `variable` occurs in `e` as an operand of `op` (11 sum, 13 product, 72 an argument),
// through parentheses and unary plus; a sum takes it only as a minuend of a subtraction.
bool reduction_operand_search(int32_t op, const expression_node* e, const expression_node* variable);
// From an operator-55 node, the last of the chain of operator-55 nodes through the right operand.
const expression_node* reduction_last_wrapper(const expression_node* node);
// Whether a reduction whose value has this type code may be reassociated in the statement's block:
// integers always; real and complex values only with roundoff 2 or more, so that a serial
// program's floating result is never changed without the user's leave.
bool reduction_reassociation_allowed(const statement_record* stmt, int32_t type_code);

// Back to the start values (tests start each case clean).
void reduction_classify_reset();

}  // namespace lor
