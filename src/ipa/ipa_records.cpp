#include "ipa/ipa_records.hpp"

namespace lor {
namespace {

struct ipa_records_state {
  bool initialised = false;
};
ipa_records_state st;

}  // namespace

void ipadata_module_init() { st.initialised = true; }
bool ipadata_initialised() { return st.initialised; }
void ipa_maps_init() {}
void ipa_maps_destroy() {}

void ipa_records_seam_reset() { st = ipa_records_state{}; }

}  // namespace lor
