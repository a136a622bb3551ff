// A small evaluator of IR expression trees with the meaning the C printer gives them: each node
// computes what the printed C computes (variables by their C types, casts by their target chains,
// integer constants as the literals they print as, relations and logical operators as int, the
// usual arithmetic conversions of LP64). It checks a simplification by running both trees: the
// original under C's rules, where signed overflow, a zero divisor, INT_MIN / -1 and an
// out-of-range conversion of a floating value are undefined, and the simplified tree with the
// two's-complement wrapping the generated programs are compiled with (-fwrapv), where a zero
// divisor and INT_MIN / -1 still fail.
//
// Calls: a call of the counting routine (int f(int)) returns its argument and counts itself.
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace lor {
struct c_type_node;
struct expression_node;
}  // namespace lor

namespace lor::test {

// The C arithmetic types the evaluator knows.
enum class c_kind { schar, uchar, sshort, ushort, sint, uint, slong, ulong, sllong, ullong, flt, dbl, ldbl, none };

struct c_value {
  c_kind kind = c_kind::none;
  std::int64_t i = 0;  // integer kinds: the value (the 64-bit unsigned kinds: their bits)
  long double f = 0;   // floating kinds
};

enum class c_eval_mode {
  strict,    // C's rules: a signed overflow is undefined
  wrapping,  // -fwrapv: signed arithmetic wraps
};

struct ir_c_env {
  std::map<int32_t, c_value> variables;  // by symbol number
  int32_t counter_routine = 0;           // the counting routine's symbol
  std::int64_t calls = 0;                // its calls so far
};

struct c_eval_result {
  bool ok = false;         // a value was computed
  bool undefined = false;  // undefined behaviour, or a division that traps
  std::string why;         // what was undefined or could not be evaluated
  c_value value;
};

c_eval_result ir_c_evaluate(const expression_node* e, ir_c_env& env, c_eval_mode mode);

// The value converted to the kind as an assignment converts it (integers wrap); false for a
// floating value outside the integer's range.
bool c_convert(const c_value& v, c_kind kind, c_value& out);
// Same kind and same value: floating values alike in sign and value, NaN alike to NaN.
bool c_same(const c_value& a, const c_value& b);
std::string c_value_text(const c_value& v);
// The arithmetic kind of a C type chain; none for nil and for the other types.
c_kind c_kind_of_chain(const c_type_node* chain);
bool c_kind_is_floating(c_kind k);
// A prefix dump of a tree with its IR types, for failure messages: (11:14 #3 (182:14 5)).
std::string ir_c_tree_text(const expression_node* e);

}  // namespace lor::test
