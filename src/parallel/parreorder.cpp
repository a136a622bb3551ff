#include "parallel/parreorder.hpp"

namespace lor {
namespace {

struct parreorder_state {
  bool initialised = false;
};
parreorder_state st;

}  // namespace

void parreorder_init() { st.initialised = true; }
bool parreorder_initialised() { return st.initialised; }
void parreorder_clear_initialised() { st.initialised = false; }
void parreorder_convert_loop(block_record* /*block*/, int32_t /*minimum_work*/, int32_t /*check*/) {}
void parreorder_module_reset() { st = parreorder_state{}; }

}  // namespace lor
