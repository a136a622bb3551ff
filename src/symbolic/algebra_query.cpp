#include "symbolic/algebra_query.hpp"

namespace lor {
namespace {

struct algebra_query_state {
  bool initialised = false;
};
algebra_query_state st;

}  // namespace

void algebraquery_module_init() { st.initialised = true; }
bool algebraquery_initialised() { return st.initialised; }

void algebra_query_seam_reset() { st = algebra_query_state{}; }

}  // namespace lor
