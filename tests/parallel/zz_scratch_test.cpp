/*
 * Parses one small C function with a loop over an array, then prints what the parser built from
 * it: the IR dump, the loop block's bounds, estimate, kind and flags, and the bounds of the array
 * symbols. No expectation is made on the printed values.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include "ir/blocks.hpp"
#include "ir/loop_control.hpp"
#include "ir/symutil.hpp"
#include "ir/sym_names.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/parse_print_fixture.hpp"
namespace lor::test {
namespace {
class scratch : public c_loop_fixture {};
TEST_F(scratch, Dump) {
  block_record* l = parse_loop("int a[100]; double b[10][20]; int f(int n) { int i, s = 0; for (i = 0; i < n; i++) s = s + a[i]; return s + i; }\n");
  std::printf("%s\n", ir_dump().c_str());
  std::printf("bounds %d %d %d est %d kind %d flags2 %x\n", l->bound_expressions[0], l->bound_expressions[1], l->bound_expressions[2], l->block_number_word, l->block_kind, l->block_flags2);
  // Symbol numbers start at 1, and sym_count() itself is a valid number.
  for (int32_t s = 1; s <= sym_count(); ++s) {
    symbol_record* r = sym_fetch(s);
    // The name is printed by its length, so buf needs no terminating NUL.
    char buf[64]; int32_t len = 0; sym_name(s, buf, 64, len);
    if (r->shape == 1) {
      bound_pair pairs[7]; bound_pair_list list{7, pairs}; int32_t rank = 0;
      sym_get_bounds(s, list, rank);
      std::printf("array %.*s rank %d:", len, buf, rank);
      for (int k = 0; k < rank; ++k) std::printf(" (%d,%d)", pairs[k].lower, pairs[k].upper);
      std::printf("\n");
    }
  }
}
}
}
