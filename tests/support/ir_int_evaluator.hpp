// The algebra's integer evaluator for tests: the value of an integer expression tree at given
// symbol values, computed in 64 bits, with C's truncating "/" and "%", MIN, MAX, ABS and MOD,
// integer powers, conversions to integer types, relations and logical operators as 0 or 1. It says when an intermediate value
// leaves the signed 32-bit range (where the IR's own arithmetic would wrap or refuse to fold), and
// refuses what has no value: a zero divisor, 0 to a negative power, a range, an infinity, a call,
// a symbol without a value.
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace lor {
struct block_record;
struct expression_node;
}  // namespace lor

namespace lor::test {

struct int_eval_values {
  std::map<int32_t, int64_t> symbols;                  // symbol number -> value
  std::map<const block_record*, int64_t> iterations;  // loop block -> its iteration number (177)
  std::map<const block_record*, int64_t> indices;     // loop block -> its index value (175, the
                                                      // index expressions' "sdi#")
};

struct int_eval_result {
  bool ok = false;            // the tree has a value
  int64_t value = 0;
  bool left_32_bits = false;  // some intermediate (or the value) lies outside int32_t
  std::string why;            // when not ok: what had no value
};

int_eval_result ir_int_evaluate(const expression_node* tree, const int_eval_values& values);

// The seed of property tests: LOR_TEST_SEED when set, else the fixed seed given.
uint64_t property_test_seed(uint64_t fixed);

}  // namespace lor::test
