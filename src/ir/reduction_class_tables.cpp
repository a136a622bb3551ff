#include "ir/reduction_class_tables.hpp"

#include <initializer_list>

namespace lor {

int32_t reduction_class_category[reduction_class_count] = {};
std::uint32_t reduction_class_type_mask[reduction_class_count] = {};

void reduction_class_tables_init() {
  for (int32_t c = 0; c < reduction_class_count; ++c) {
    reduction_class_category[c] = c <= 3 ? 0 : c <= 5 ? 1 : c <= 10 ? 2 : c <= 65 ? 3 : 4;
    // Integer, real and complex codes 11 to 22; the classes from 66 on only real and double.
    reduction_class_type_mask[c] = c >= 66 ? 0x60000u : 0x7ff800u;
  }
  for (int32_t c : {15, 16, 17, 18, 43, 44}) reduction_class_type_mask[c] = 0x202u;
  reduction_class_type_mask[35] |= 0x202u;
}

}  // namespace lor
