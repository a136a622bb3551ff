#include "dependence/pointer_analysis.hpp"

#include <vector>

#include "dependence/address_taken.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

struct pointer_analysis_state {
  bool initialised = false;
  std::vector<bit_word> unreliable;  // every symbol of the unit
};
pointer_analysis_state st;

}  // namespace

void ptr_module_init() { st.initialised = true; }
bool ptr_initialised() { return st.initialised; }
void ptr_reset_address_lists() { ptr_address_lists_clear(); }
bool ptr_lists_exist() { return false; }
void ptr_release_lists() {}
void ptr_analysis_phase() {}

void ptr_add_pointees_to_set(int32_t /*pointer_symbol*/, bit_word* set, int32_t words) {
  if (set == nullptr || words < 1) return;
  const int32_t last = sym_count() < words * 32 - 1 ? sym_count() : words * 32 - 1;
  for (int32_t v = 1; v <= last; ++v) bitset_add(set, v);
}

const bit_word* ptr_unreliable_set(int32_t& words) {
  words = sym_count() / 32 + 1;
  st.unreliable.assign(static_cast<std::size_t>(words), 0);
  for (int32_t v = 1; v <= sym_count(); ++v) bitset_add(st.unreliable.data(), v);
  return st.unreliable.data();
}

void pointer_analysis_seam_reset() { st = pointer_analysis_state{}; }

}  // namespace lor
