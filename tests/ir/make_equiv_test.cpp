#include "ir/make_equiv.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "c_types/cpdata_type_node.hpp"
#include "decls_fixture.hpp"

namespace lor::test {
namespace {

class make_equiv_test : public decls_test {
 protected:
  // A member of group 1 at the offset. Its total storage comes from its C type; the kind given
  // stands in for the storage size an array's C type has (16 for long double, 8 for double).
  int32_t var(const char* name, int32_t type, int32_t offset, ctype_kind storage) {
    const int32_t s = sym(name, sym_class_variable, type);
    symbol_record* r = sym_fetch(s);
    r->last_sym = -1;
    r->offset = offset;
    nodes.push_back(c_type_node{});
    nodes.back().kind = storage;
    r->ctype = &nodes.back();
    return s;
  }
  int32_t array(const char* name, int32_t type, int32_t offset, std::vector<bound_pair> bounds) {
    const int32_t s = var(name, type, offset, ctype_long_double);
    sym_fetch(s)->shape = shape_array;
    const auto rank = static_cast<int32_t>(bounds.size());
    sym_set_rank(s, rank);
    sym_set_bounds(s, bound_pair_list{rank, bounds.data()}, rank);
    return s;
  }
  std::string pair(int32_t a, int32_t b) { return items(equiv_overlap_reference(a, b)); }

  std::deque<c_type_node> nodes;
};

TEST_F(make_equiv_test, ScalarsPairOnlyAtTheSameOffset) {
  const int32_t a = var("a", 14, 5, ctype_int);
  const int32_t b = var("b", 14, 5, ctype_int);
  const int32_t c = var("c", 14, 9, ctype_int);
  EXPECT_EQ(pair(a, b), "a, b");
  EXPECT_EQ(pair(a, c), "");
  sym_fetch(b)->last_sym = -2;
  EXPECT_EQ(pair(a, b), "");
  sym_fetch(c)->offset = 0;
  EXPECT_EQ(pair(a, c), "");
  EXPECT_EQ(equiv_overlap_reference(a, sym_count() + 1), nullptr);
}

TEST_F(make_equiv_test, ScalarAndArrayElementAtTheSameByte) {
  const int32_t ten = constant(10);
  const int32_t s = var("s", 14, 9, ctype_int);
  const int32_t arr = array("arr", 14, 1, {{0, ten}});
  EXPECT_EQ(pair(s, arr), "s, (54 arr 3)");
  EXPECT_EQ(pair(arr, s), "s, (54 arr 3)");
  // An 8-byte scalar before the array: the distance is negative.
  const int32_t d = var("d", 18, 1, ctype_double);
  const int32_t late = array("late", 14, 5, {{0, ten}});
  EXPECT_EQ(pair(d, late), "d, (54 late 0)");
  // A scalar past the array's storage does not overlap it.
  const int32_t far = var("far", 14, 100, ctype_int);
  EXPECT_EQ(pair(far, arr), "");
}

TEST_F(make_equiv_test, TwoArraysOfDifferentElementSizes) {
  const int32_t ten = constant(10);
  const int32_t wide = array("wide", 18, 1, {{0, ten}});
  const int32_t narrow = array("narrow", 14, 5, {{0, ten}});
  EXPECT_EQ(pair(wide, narrow), "(54 wide 2), (54 narrow 2)");
  EXPECT_EQ(pair(narrow, wide), "(54 wide 2), (54 narrow 2)");
}

TEST_F(make_equiv_test, SubscriptsOfAMultiDimensionalArray) {
  const int32_t s = var("s", 14, 1 + 23 * 4, ctype_int);
  const int32_t grid = array("grid", 14, 1, {{0, constant(10)}, {constant(1), constant(5)}});
  EXPECT_EQ(items(equiv_scalar_array_pair(grid, s, 4, 23 * 4)), "s, (54 (54 grid 4) 3)");
  // Lower bounds other than 1 shift the subscripts.
  const int32_t t = var("t", 14, 1 + 23 * 4, ctype_int);
  const int32_t shifted = array("shifted", 14, 1, {{constant(0), constant(9)}, {constant(-2), constant(2)}});
  EXPECT_EQ(items(equiv_scalar_array_pair(shifted, t, 4, 23 * 4)), "t, (54 (54 shifted 3) 0)");
  // Element 23 of the second array against element 7 of the first.
  EXPECT_EQ(items(equiv_array_array_pair(grid, shifted, 7, 23)), "(54 (54 grid 8) 1), (54 (54 shifted 3) 0)");
}

TEST_F(make_equiv_test, BoundWithoutAConstantValueStopsTheRun) {
  build_unit("subroutine f\nx = 1\n");
  expect_internal_error_in_ir("get_upper_bound", [this] {
    const int32_t n = sym("n", sym_class_variable, 14);
    const int32_t s = var("s", 14, 9, ctype_int);
    const int32_t arr = array("arr", 14, 1, {{constant(1), n}, {0, constant(3)}});
    equiv_overlap_reference(s, arr);
  });
}

}  // namespace
}  // namespace lor::test
