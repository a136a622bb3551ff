#include "scalar/simplify.hpp"

namespace lor {
namespace {

struct simplify_state {
  bool initialised = false;
};
simplify_state st;

}  // namespace

void simplify_module_init() { st.initialised = true; }
bool simplify_initialised() { return st.initialised; }
void simplify_statements(statement_record* /*first*/, statement_record* /*last*/, int32_t /*report*/,
                         int32_t /*move_target_first*/, int32_t /*tree_height*/) {}

void simplify_seam_reset() { st = simplify_state{}; }

}  // namespace lor
