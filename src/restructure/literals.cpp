#include "restructure/literals.hpp"

namespace lor {
namespace {

struct literals_state {
  bool initialised = false;
};
literals_state st;

}  // namespace

void literals_module_init() { st.initialised = true; }
bool literals_initialised() { return st.initialised; }

void literals_seam_reset() { st = literals_state{}; }

bool literal_based_value(typed_constant& /*buffer*/, int32_t /*symbol*/, int32_t /*type_code*/) { return false; }

}  // namespace lor
