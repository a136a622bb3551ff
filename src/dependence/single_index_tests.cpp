#include "dependence/single_index_tests.hpp"

namespace lor {

namespace {
struct ddboundstest_state {
  bool initialised = false;
  block_record* query_block = nullptr;
};
ddboundstest_state st;
}  // namespace

void ddboundstest_module_init() { st = ddboundstest_state{true, nullptr}; }
void ddboundstest_set_query_block(block_record* block) { st.query_block = block; }

void dep_single_index_test(const subform_entry&, const subform_entry&, const subform_entry&, const subform_entry&,
                           block_record*, int32_t, std::uint32_t&) {}
bool indexarray_of_term(const Index_Expression*, int32_t& array) {
  array = 0;
  return false;
}
void indexarray_test(int32_t, const Index_Expression*, const Index_Expression*, int32_t, block_record*,
                     std::uint32_t&) {}
bool indexarray_parse_subscript(const Index_Expression*, subform_entry&, subform_entry&, block_record*) {
  return false;
}
void dep_bounds_test(const subform_entry&, const subform_entry&, const subform_entry&, std::uint32_t&,
                     block_record*, bool) {}
int32_t bounds_relation(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t bounds_scaled_relation(int32_t, int32_t, int32_t) { return 0; }

}  // namespace lor
