// The message class masks built from the SUPPRESS letters.
#include "messages/option_mask.hpp"

#include <gtest/gtest.h>

#include "foundation/switch_block.hpp"

namespace lor {
namespace {

TEST(OptionMask, EachSuppressLetterHidesItsClasses) {
  struct {
    int cell;  // d e i n q s w
    std::uint32_t hidden;
  } cases[] = {{0, 1u << 14}, {1, 1u << 1}, {2, 1u << 23}, {3, 1u << 21 | 1u << 24},
               {4, 1u << 15}, {5, 1u << 7}, {6, 1u << 0 | 1u << 2}};
  for (auto c : cases) {
    switch_block_reset();
    switch_block.suppress_cells[c.cell] = 0;
    compile_unit_variable() = 9;
    optmask_init();
    EXPECT_EQ(hidden_classes(), c.hidden) << c.cell;
    EXPECT_EQ(column_marked_classes(), 0x82000007u);
    EXPECT_EQ(compile_unit_variable(), 0);
  }
  switch_block_reset();
  optmask_init();
  EXPECT_EQ(hidden_classes(), 0u);
}

// The active mask starts as the suppressed one and is put back to it, whatever changed it.
TEST(OptionMask, TheActiveMaskIsRestoredFromTheSuppressedOne) {
  switch_block_reset();
  switch_block.suppress_cells[6] = 0;  // w
  switch_block.suppress_cells[3] = 0;  // n
  optmask_init();
  const std::uint32_t wn = 1u << 0 | 1u << 2 | 1u << 21 | 1u << 24;
  EXPECT_EQ(suppressed_classes(), wn);
  EXPECT_EQ(hidden_classes(), wn);
  set_hidden_classes(1u << 7);
  EXPECT_EQ(suppressed_classes(), wn);
  optmask_restore_active();
  EXPECT_EQ(hidden_classes(), wn);
  EXPECT_EQ(column_marked_classes(), 0x82000007u);
  switch_block_reset();
}

}  // namespace
}  // namespace lor
