#include "dependence/two_index_tests.hpp"

namespace lor {

void dep_two_index_test(const subform_entry&, const subform_entry&, const subform_entry&, const subform_entry&,
                        std::uint32_t&, std::uint32_t&, block_record*, block_record*) {}
void dep_coupled_index_test(const subform_entry&, const subform_entry&, const subform_entry&, const subform_entry&,
                            const subform_entry&, const subform_entry&, block_record*, block_record*, int32_t,
                            int32_t, std::uint32_t&, std::uint32_t&, int32_t, int32_t, int32_t, int32_t) {}
bool coupled_index_applies(block_record*, const Index_Expression*, const Index_Expression*, const Index_Expression*,
                           const Index_Expression*, const Index_Expression*, const Index_Expression*) {
  return false;
}

}  // namespace lor
