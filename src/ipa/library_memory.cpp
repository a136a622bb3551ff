#include "ipa/library_memory.hpp"

namespace lor {
namespace {

struct library_memory_state {
  bool initialised = false;
};
library_memory_state st;

}  // namespace

void lib_module_init() { st.initialised = true; }
bool lib_initialised() { return st.initialised; }

void library_memory_seam_reset() { st = library_memory_state{}; }

}  // namespace lor
