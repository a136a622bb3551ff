#include "dependence/pointer_analysis.hpp"

#include "dependence/address_taken.hpp"

namespace lor {
namespace {

struct pointer_analysis_state {
  bool initialised = false;
};
pointer_analysis_state st;

}  // namespace

void ptr_module_init() { st.initialised = true; }
bool ptr_initialised() { return st.initialised; }
void ptr_reset_address_lists() { ptr_address_lists_clear(); }
bool ptr_lists_exist() { return false; }
void ptr_release_lists() {}
void ptr_analysis_phase() {}

void pointer_analysis_seam_reset() { st = pointer_analysis_state{}; }

}  // namespace lor
