#include "output/loop_table.hpp"

namespace lor {
namespace {

struct loop_table_state {
  bool initialised = false;
};
loop_table_state st;

}  // namespace

void rpl_init() { st.initialised = true; }
bool rpl_initialised() { return st.initialised; }
void rpl_clear_initialised() { st.initialised = false; }
void rpl_begin() {}
void rpl_build_loop_table() {}
void rpl_print_loop_table(int32_t& /*unit*/, counted_string /*title1*/, counted_string /*title2*/,
                          counted_string /*title3*/, int32_t /*page_check*/, int32_t /*heading*/,
                          int32_t /*no_loops_transformed*/) {}
void rpl_free() {}
void rpl_end() {}

void loop_table_seam_reset() { st = loop_table_state{}; }

}  // namespace lor
