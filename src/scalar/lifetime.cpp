#include "scalar/lifetime.hpp"

namespace lor {
namespace {

struct lifetime_state {
  bool initialised = false;
};
lifetime_state st;

}  // namespace

void lifetime_init() { st.initialised = true; }
bool lifetime_initialised() { return st.initialised; }
void lifetime_clear_initialised() { st.initialised = false; }

void lifetime_seam_reset() { st = lifetime_state{}; }

}  // namespace lor
