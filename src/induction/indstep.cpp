#include "induction/indstep.hpp"

namespace lor {
namespace {

struct indstep_state {
  bool initialised = false;
};
indstep_state st;

}  // namespace

void indstep_module_init() { st.initialised = true; }
bool indstep_initialised() { return st.initialised; }
void indstep_clear_initialised() { st.initialised = false; }
void indstep_phase() {}
void indstep_block(block_record* /*loop*/) {}

void indstep_seam_reset() { st = indstep_state{}; }

}  // namespace lor
