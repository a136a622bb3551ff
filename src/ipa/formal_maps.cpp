#include "ipa/formal_maps.hpp"

namespace lor {
namespace {

struct formal_maps_state {
  bool initialised = false;
};
formal_maps_state st;

}  // namespace

void ipa_formalmap_module_init() { st.initialised = true; }
bool ipa_formalmap_initialised() { return st.initialised; }
void ipa_populate_formal_maps(int32_t /*transitive*/, int32_t /*record_variables*/) {}

void formal_maps_seam_reset() { st = formal_maps_state{}; }

}  // namespace lor
