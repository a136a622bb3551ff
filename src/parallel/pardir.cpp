#include "parallel/pardir.hpp"

namespace lor {
namespace {

struct pardir_state {
  bool initialised = false;
  pardir_table_cells table{};
};
pardir_state st;

}  // namespace

void pardir_init() { st.initialised = true; }
bool pardir_initialised() { return st.initialised; }
pardir_table_cells& pardir_block_table() { return st.table; }
void pardir_build_block_table() {}
void pardir_process_loop_directives(block_record* /*root*/) {}

void pardir_seam_reset() { st = pardir_state{}; }

}  // namespace lor
