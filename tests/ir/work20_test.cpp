// The Work20 table: zeroed entries 1..n, replaced by the next allocation, gone after the free.
#include "ir/work20.hpp"

#include <gtest/gtest.h>

#include "foundation/heap.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace {

TEST(Work20, TablesAreZeroedReplacedAndFreed) {
  test::start_ir();
  work20_module_init();
  EXPECT_EQ(work20_entry_at(1), nullptr);
  Lqqmrk();
  work20_table_alloc(3);
  ASSERT_NE(work20_entry_at(3), nullptr);
  EXPECT_EQ(work20_entry_at(0), nullptr);
  EXPECT_EQ(work20_entry_at(4), nullptr);
  work20_entry_at(2)->words[4] = 9;
  work20_table_alloc(5);
  for (int32_t i = 1; i <= 5; ++i)
    for (int32_t w : work20_entry_at(i)->words) EXPECT_EQ(w, 0);
  EXPECT_EQ(work20_table().hi, 5);
  work20_table_free();
  EXPECT_EQ(work20_entry_at(1), nullptr);
  work20_table_free();  // nothing to free
  heap_release();
}

}  // namespace
}  // namespace lor
