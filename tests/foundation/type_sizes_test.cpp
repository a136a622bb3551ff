// Byte sizes of the type codes under the size switches, and the class and size conversions.
#include "foundation/type_sizes.hpp"

#include <gtest/gtest.h>

#include "foundation/switch_block.hpp"

namespace lor {
namespace {

// The size switches start at their defaults in every clean start.
class TypeSizes : public ::testing::Test {};

// The index is the type code, and -1 marks a code without a size. Code 26 follows pointer_size: 8
// by default, 4 after the change below.
TEST_F(TypeSizes, DefaultSizesFollowTheTable) {
  const int32_t expected[29] = {-1, -1, 1, 4, 1, -1, -1, 1, 2, 4, 8, -1, 1, 2, 4,
                                8,  -1, 4, 8, 16, 8, 16, -1, 4, 8, 16, 8, -1, -1};
  for (int32_t code = 0; code <= 28; ++code) EXPECT_EQ(type_size(code), expected[code]) << code;
  EXPECT_EQ(type_size(-1), -1);
  switch_block.pointer_size = 4;
  EXPECT_EQ(type_size(26), 4);
}

TEST_F(TypeSizes, DoublingSwitches) {
  // Modes 0 and 2 double codes 17 and 20; modes 1 and 2 double code 18. Code 21 is 16 in each row,
  // and 3 and 7 leave the defaults.
  struct {
    int32_t real_mode, complex_mode, size17, size18, size20, size21;
  } cases[] = {{3, 3, 4, 8, 8, 16}, {0, 0, 8, 8, 16, 16}, {1, 1, 4, 16, 8, 16},
               {2, 2, 8, 16, 16, 16}, {7, 7, 4, 8, 8, 16}};
  for (auto c : cases) {
    switch_block.autodouble_real_mode = c.real_mode;
    switch_block.autodouble_complex_mode = c.complex_mode;
    EXPECT_EQ(type_size(17), c.size17) << c.real_mode;
    EXPECT_EQ(type_size(18), c.size18) << c.real_mode;
    EXPECT_EQ(type_size(20), c.size20) << c.complex_mode;
    EXPECT_EQ(type_size(21), c.size21) << c.complex_mode;
    EXPECT_EQ(type_size(19), 16);
  }
}

TEST_F(TypeSizes, CodesByClassAndSize) {
  // The bounds are not a plain search range: 18 to 19 with size 4 gives 17, below the first bound,
  // while 12 to 16 with size 4 gives 0 although code 14 has that size. Zero means no match.
  struct {
    int32_t first, last, size, code;
  } cases[] = {{11, 16, 8, 15}, {11, 16, 1, 12}, {11, 16, 16, 0}, {6, 10, 2, 8},  {6, 10, 0, 0},
               {17, 19, 16, 19}, {18, 19, 4, 17}, {20, 22, 32, 0}, {21, 22, 16, 21}, {12, 16, 4, 0},
               {11, 16, 1000, 0}, {11, 16, -4, 0}};
  for (auto c : cases) EXPECT_EQ(type_code_for_size(c.first, c.last, c.size), c.code) << c.first << " " << c.size;
  // Keeps the class and changes the size: code 14 has 4 bytes, and asking for 8 gives 15.
  EXPECT_EQ(type_code_with_size(16, 16), 0);
  EXPECT_EQ(type_code_with_size(14, 8), 15);
  EXPECT_EQ(type_code_with_size(9, 1), 7);
  EXPECT_EQ(type_code_with_size(19, 8), 18);
  EXPECT_EQ(type_code_with_size(22, 8), 20);
  EXPECT_EQ(type_code_with_size(26, 8), 26);
  const std::uint32_t all = 0x0FFFFFFF;
  // Bit n stands for code n. The result keeps those bits of the mask whose code has the wanted
  // size, so 14 and 15 filtered by size 4 leave bit 14.
  EXPECT_EQ(type_codes_of_size(all, 2), (1u << 8) | (1u << 13));
  EXPECT_EQ(type_codes_of_size(all, 8), (1u << 10) | (1u << 15) | (1u << 18) | (1u << 20) | (1u << 24) | (1u << 26));
  EXPECT_EQ(type_codes_of_size((1u << 14) | (1u << 15), 4), 1u << 14);
}

}  // namespace
}  // namespace lor
