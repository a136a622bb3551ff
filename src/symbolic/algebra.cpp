#include "symbolic/algebra.hpp"

namespace lor {
namespace {

struct algebra_state {
  bool initialised = false;
};
algebra_state st;

}  // namespace

void algebra_module_init() { st.initialised = true; }
bool algebra_initialised() { return st.initialised; }

void algebra_seam_reset() { st = algebra_state{}; }

}  // namespace lor
