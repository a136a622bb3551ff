// The type-code table's byte sizes agree with type_size under the default options.
#include "ir/type_codes.hpp"

#include <gtest/gtest.h>

#include "foundation/switch_block.hpp"
#include "foundation/type_sizes.hpp"

namespace lor {
namespace {

TEST(TypeCodes, DefaultSizesAreThoseOfTypeSize) {
  switch_block_reset();
  for (int32_t code = 0; code < type_code_rows; ++code) {
    const int32_t bytes = type_code_info(code).default_bytes;
    EXPECT_EQ(type_size(code), bytes == pointer_size_bytes ? switch_block.pointer_size : bytes) << code;
  }
  EXPECT_STREQ(type_code_info(14).listing_name, "s.INT");
  EXPECT_STREQ(type_code_info(26).listing_name, " Pointer");
  EXPECT_STREQ(type_code_info(28).listing_name, "");
}

}  // namespace
}  // namespace lor
