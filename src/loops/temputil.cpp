#include "loops/temputil.hpp"

namespace lor {
namespace {

struct temputil_state {
  bool initialised = false;
};
temputil_state st;

}  // namespace

void temputil_module_init() { st.initialised = true; }
bool temputil_initialised() { return st.initialised; }
void temputil_clear_initialised() { st.initialised = false; }
void temputil_rewrite_unit() {}

void temputil_seam_reset() { st = temputil_state{}; }

}  // namespace lor
