#include "output/cross_reference.hpp"

namespace lor {
namespace {

struct cross_reference_state {
  bool initialised = false;
};
cross_reference_state st;

}  // namespace

void list_symbol_table_init() { st.initialised = true; }
bool list_symbol_table_initialised() { return st.initialised; }
void list_symbol_table_clear_initialised() { st.initialised = false; }
void list_symbol_table(int32_t& /*unit*/) {}

void cross_reference_seam_reset() { st = cross_reference_state{}; }

}  // namespace lor
