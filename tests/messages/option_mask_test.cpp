// The message class masks built from the SUPPRESS letters.
#include "messages/option_mask.hpp"

#include <gtest/gtest.h>

#include <string>

#include "foundation/switch_block.hpp"
#include "support/child_process.hpp"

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

// Through the kernel: the letter w hides the warnings of the C front end, in "errors.txt" and its
// echo; n (classes 21 and 24, which no message of this kernel belongs to) hides nothing of them.
TEST(OptionMask, SuppressThroughTheKernel) {
  test::temp_dir dir;
  test::write_file(dir.file("w.c"), "unsigned long x = 999999999999999999999;\nint f(int a) { return a + 1; }\n");
  const std::string warning = "Warning: line 1: file w.c: value does not fit in unsigned long, ULONG_MAX used.\n";
  struct {
    const char* option;
    bool shown;
  } cases[] = {{"-suppress=w", false}, {"-suppress=n", true}};
  for (const auto& c : cases) {
    const test::child_result r = test::run_program({test::bin_path("lorckern"), "w.c", c.option}, dir.path());
    EXPECT_EQ(r.status, 0) << c.option;
    const std::string errors = test::read_file(dir.file("errors.txt"));
    EXPECT_EQ(errors.find(warning) != std::string::npos, c.shown) << c.option << "\n" << errors;
    EXPECT_EQ(r.out.find(warning) != std::string::npos, c.shown) << c.option;
    EXPECT_NE(errors.find("0 errors in file w.c"), std::string::npos);
  }
}

}  // namespace
}  // namespace lor
