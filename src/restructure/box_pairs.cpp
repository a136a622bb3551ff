#include "restructure/box_pairs.hpp"

namespace lor {
namespace {

struct box_pairs_state {
  bool initialised = false;
};
box_pairs_state st;

}  // namespace

void boxpairs_module_init() { st.initialised = true; }
bool boxpairs_initialised() { return st.initialised; }
void boxpairs_bracket(fullmake_region_record*) {}

void box_pairs_seam_reset() { st = box_pairs_state{}; }

}  // namespace lor
