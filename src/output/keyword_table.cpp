#include "output/keyword_table.hpp"

namespace lor {
namespace {

struct keyword_table_state {
  bool initialised = false;
};
keyword_table_state st;

}  // namespace

void print_keyword_table_init() { st.initialised = true; }
bool print_keyword_table_initialised() { return st.initialised; }

void keyword_table_seam_reset() { st = keyword_table_state{}; }

}  // namespace lor
