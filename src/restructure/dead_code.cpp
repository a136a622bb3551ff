#include "restructure/dead_code.hpp"

namespace lor {
namespace {

struct dead_code_state {
  bool initialised = false;
  bool changed = false;
};
dead_code_state st;

}  // namespace

void deadcode_module_init() {
  st.initialised = true;
  st.changed = false;
}
void deadcode_phase() { st.changed = false; }
bool deadcode_changed() { return st.changed; }
bool deadcode_initialised() { return st.initialised; }
void deadcode_clear_initialised() { st.initialised = false; }
void deadcode_remove_if_test(statement_record* /*if_stmt*/, statement_record* /*after_endif*/, bool /*drop_then*/) {}

void dead_code_seam_reset() { st = dead_code_state{}; }

}  // namespace lor
