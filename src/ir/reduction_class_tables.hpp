// The reduction-class tables: for each of the 78 reduction classes the reduction recogniser
// reports, a category and the mask of operand type codes for which the class is allowed (bit t
// for type code t).
#pragma once
#include <cstdint>

namespace lor {

constexpr int32_t reduction_class_count = 78;

extern int32_t reduction_class_category[reduction_class_count];
extern std::uint32_t reduction_class_type_mask[reduction_class_count];

// Fills both tables (run before each distribution and full-engine pass).
void reduction_class_tables_init();

}  // namespace lor
