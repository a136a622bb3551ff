#include "parallel/parloop.hpp"

namespace lor {
namespace {

struct parloop_state {
  bool initialised = false;
};
parloop_state st;

}  // namespace

void parloop_init() { st.initialised = true; }
bool parloop_initialised() { return st.initialised; }
void parloop_clear_initialised() { st.initialised = false; }
void parloop_prune_empty_loops(block_record* /*block*/) {}
void parloop_fix_statement_labels() {}

void parloop_module_reset() { st = parloop_state{}; }

}  // namespace lor
