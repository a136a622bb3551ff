#include "symbolic/newderiv.hpp"

namespace lor {
namespace {

struct newderiv_state {
  bool initialised = false;
};
newderiv_state st;

}  // namespace

void newderiv_module_init() { st.initialised = true; }
bool newderiv_initialised() { return st.initialised; }
void newderiv_derive_assertions() {}

void newderiv_seam_reset() { st = newderiv_state{}; }

}  // namespace lor
