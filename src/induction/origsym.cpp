#include "induction/origsym.hpp"

namespace lor {
namespace {

struct origsym_state {
  std::vector<origsym_record> records;
};
origsym_state st;

}  // namespace

bool origsym_prepare(block_record* /*block*/, bool /*keep*/) { return false; }
std::vector<origsym_record>& origsym_records() { return st.records; }
void origsym_record_value(int32_t symbol, expression_node* value, bool flag) {
  st.records.push_back(origsym_record{symbol, value, flag});
}
bool origsym_try_replace(std::vector<origsym_record>& /*records*/, block_record* /*block*/, bool /*test_only*/) {
  return false;
}
void origsym_seam_reset() { st = origsym_state{}; }

}  // namespace lor
