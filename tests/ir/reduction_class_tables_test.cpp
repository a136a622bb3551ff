// The reduction-class tables: categories by class range and the allowed operand types.
#include "ir/reduction_class_tables.hpp"

#include <gtest/gtest.h>

namespace lor {
namespace {

TEST(ReductionClassTables, CategoriesAndTypeMasksByClass) {
  reduction_class_tables_init();
  struct row {
    int32_t cls;
    int32_t category;
    std::uint32_t mask;
  };
  for (const row r : {row{0, 0, 0x7ff800}, row{3, 0, 0x7ff800}, row{4, 1, 0x7ff800}, row{5, 1, 0x7ff800},
                      row{6, 2, 0x7ff800}, row{10, 2, 0x7ff800}, row{11, 3, 0x7ff800}, row{15, 3, 0x202},
                      row{18, 3, 0x202}, row{19, 3, 0x7ff800}, row{35, 3, 0x7ffa02}, row{43, 3, 0x202},
                      row{44, 3, 0x202}, row{65, 3, 0x7ff800}, row{66, 4, 0x60000}, row{77, 4, 0x60000}}) {
    EXPECT_EQ(reduction_class_category[r.cls], r.category) << "class " << r.cls;
    EXPECT_EQ(reduction_class_type_mask[r.cls], r.mask) << "class " << r.cls;
  }
  // Filling again gives the same tables (class 35 is not widened twice).
  reduction_class_tables_init();
  EXPECT_EQ(reduction_class_type_mask[35], 0x7ffa02u);
}

}  // namespace
}  // namespace lor
