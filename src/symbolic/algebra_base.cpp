#include "symbolic/algebra_base.hpp"

namespace lor {
namespace {

struct algebra_base_state {
  bool initialised = false;
};
algebra_base_state st;

}  // namespace

void algebrabase_module_init() { st.initialised = true; }
bool algebrabase_initialised() { return st.initialised; }

void algebra_base_seam_reset() { st = algebra_base_state{}; }

}  // namespace lor
