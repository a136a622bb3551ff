#include "parallel/stmtconv.hpp"

namespace lor {
namespace {

struct stmtconv_state {
  bool initialised = false;
};
stmtconv_state st;

}  // namespace

void stmtconv_init() { st.initialised = true; }
bool stmtconv_initialised() { return st.initialised; }
void serial_convert_vector_block(block_record* /*block*/) {}

void stmtconv_clear_initialised() { st.initialised = false; }
void stmtconv_module_reset() { st = stmtconv_state{}; }

}  // namespace lor
