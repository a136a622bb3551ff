#include "symbolic/algebra_simplify.hpp"

namespace lor {
namespace {

struct algebra_simplify_state {
  bool initialised = false;
};
algebra_simplify_state st;

}  // namespace

void algebrasimplify_module_init() { st.initialised = true; }
bool algebrasimplify_initialised() { return st.initialised; }

void algebra_simplify_seam_reset() { st = algebra_simplify_state{}; }

}  // namespace lor
