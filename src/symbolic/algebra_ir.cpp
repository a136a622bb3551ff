#include "symbolic/algebra_ir.hpp"

namespace lor {
namespace {

struct algebra_ir_state {
  bool initialised = false;
};
algebra_ir_state st;

}  // namespace

void algebrair_module_init() { st.initialised = true; }
bool algebrair_initialised() { return st.initialised; }

void algebra_ir_seam_reset() { st = algebra_ir_state{}; }

}  // namespace lor
