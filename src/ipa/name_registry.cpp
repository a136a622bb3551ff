#include "ipa/name_registry.hpp"

namespace lor {
namespace {

struct name_registry_state {
  bool initialised = false;
};
name_registry_state st;

}  // namespace

void namereg_module_init() { st.initialised = true; }
bool namereg_initialised() { return st.initialised; }

void name_registry_seam_reset() { st = name_registry_state{}; }

}  // namespace lor
