#include "symbolic/asksym.hpp"

namespace lor {
namespace {

struct asksym_state {
  bool initialised = false;
};
asksym_state st;

}  // namespace

void asksym_module_init() { st.initialised = true; }
bool asksym_initialised() { return st.initialised; }

void asksym_seam_reset() { st = asksym_state{}; }

}  // namespace lor
