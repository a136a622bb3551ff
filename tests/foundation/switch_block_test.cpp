// The switch block's defaults after start-up, and their return after switches were changed.
#include "foundation/switch_block.hpp"

#include <gtest/gtest.h>

#include "foundation/rt_defaults.hpp"

namespace lor {
namespace {

TEST(SwitchBlock, DefaultsFollowTheHostModelAndTheDialect) {
  switch_defaults_base();
  rt_init_defaults();
  const switch_block_type& s = switch_block;
  // C type sizes of the host's LP64 model, natural member layout.
  const int32_t sizes[] = {s.c_char_size, s.c_short_size, s.c_int_size, s.c_long_size, s.c_long_long_size,
                           s.c_float_size, s.c_double_size, s.c_long_double_size, s.c_pointer_size};
  const int32_t lp64[] = {1, 2, 4, 8, 8, 4, 8, 16, 8};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(sizes[i], lp64[i]) << i;
  EXPECT_EQ(s.c_function_size, 4);
  EXPECT_EQ(s.natural_alignment, 1);
  EXPECT_EQ(s.member_alignment_one, 0);
  EXPECT_EQ(s.size_t_kind, 3);
  // "restrict" is an identifier unless an option turns the keyword on.
  EXPECT_EQ(s.keyword_restrict, 0);
  EXPECT_EQ(s.keyword_const, 1);
  EXPECT_EQ(s.keyword_volatile, 1);
  EXPECT_EQ(s.keyword_signed, 1);
  EXPECT_EQ(s.listoptions_k, 1);
  EXPECT_EQ(s.listoptions_c, 0);
  EXPECT_EQ(s.statement_width, 72);
  EXPECT_EQ(s.each_invariant_if_growth_limit, 5000);
  EXPECT_EQ(s.max_invariant_if_growth_limit, 50000);
}

TEST(SwitchBlock, TheBaseInitialiserWritesEveryDefaultAgain) {
  switch_block.c_long_double_size = 12;
  switch_block.keyword_restrict = 1;
  switch_block.listing_file_name.assign("x.out");
  switch_block.suppress_cells[3] = 0;
  switch_defaults_base();
  EXPECT_EQ(switch_block.c_long_double_size, 16);
  EXPECT_EQ(switch_block.keyword_restrict, 0);
  EXPECT_EQ(switch_block.listing_file_name.trimmed_length(), 0);
  EXPECT_EQ(switch_block.suppress_cells[3], 1);
  EXPECT_EQ(opt_default_value(-7), -7);
}

}  // namespace
}  // namespace lor
